/*
 * Runs numbered jobs on threads that draw their indexes from one atomic counter, so a slow job
 * holds up only its own thread. The errors need no lock, because they are read only after the
 * threads are joined.
 */
#include "publisher/parallel_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::string RunGuarded(const std::function<std::string(std::size_t)>& job, std::size_t index) {
    try {
        return job(index);
    } catch (const std::exception& exception) {
        return std::string("unexpected failure: ") + exception.what();
    }
}

}  // namespace

unsigned WorkerCount(std::size_t jobs) {
    // hardware_concurrency gives 0 when the number is unknown.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // With 8 processors, 3 jobs get 3 threads and 0 jobs still get 1.
    return static_cast<unsigned>(std::min<std::size_t>(processors, std::max<std::size_t>(jobs, 1)));
}

std::string RunJobs(std::size_t count, unsigned workers,
                    const std::function<std::string(std::size_t)>& job) {
    std::vector<std::string> errors(count);  // each slot written by one thread only
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        // Indexes are handed out in ascending order, so when a job fails, those below it have
        // already been drawn and still run to their end.
        for (std::size_t index; !failed && (index = next++) < count;) {
            errors[index] = RunGuarded(job, index);
            if (!errors[index].empty()) failed = true;
        }
    };

    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads than hoped: the others share the jobs
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();

    for (const std::string& error : errors) {
        if (!error.empty()) return error;
    }
    return {};
}
