/*
 * Runs the jobs through ParallelDownloads in a loop that fills free slots in list order, then
 * waits for downloads to end, until nothing is in flight and no job is left to start. Results are
 * kept by job index, and ByteCount turns the progress of single jobs into one total.
 */
#include "update/store_fetch.h"

#include "update/parallel_downloads.h"

namespace {

// Sums the bytes of the jobs in flight for StoreFetchListeners::on_bytes.
class ByteCount {
public:
    ByteCount(std::size_t jobs, const std::function<void(std::uint64_t)>& on_bytes)
        : of_job_(jobs, 0), on_bytes_(on_bytes) {}

    // The listener captures this, so the ByteCount must outlive the downloads that call it:
    // FetchStoreBatch declares it before them.
    ParallelDownloads::ProgressListener Listener() {
        if (!on_bytes_) return {};
        return [this](std::size_t job, double, double now) {
            const auto bytes = static_cast<std::uint64_t>(now);
            // A retry starts its job over: what it had counts no more.
            total_ = total_ - of_job_[job] + bytes;
            // total_ stays the sum of of_job_, so the subtraction cannot wrap: with 1000 in total,
            // 700 of them from this job, a restart reporting 50 gives 350.
            of_job_[job] = bytes;
            on_bytes_(total_);
        };
    }

private:
    std::vector<std::uint64_t> of_job_;
    std::uint64_t total_ = 0;
    const std::function<void(std::uint64_t)>& on_bytes_;
};

}  // namespace

std::vector<std::string> FetchStoreBatch(const DeltaContext& context,
                                         const std::vector<StoreFetchJob>& jobs,
                                         bool stop_without_store,
                                         const StoreFetchListeners& listeners) {
    // Jobs that a cancel or a stop leaves unfinished keep this text, and on_ended is not called
    // for them.
    std::vector<std::string> failures(jobs.size(), "not fetched");
    const auto end_job = [&](std::size_t job, std::string failure) {
        failures[job] = std::move(failure);
        if (listeners.on_ended) listeners.on_ended(job, failures[job]);
    };
    ByteCount bytes(jobs.size(), listeners.on_bytes);
    ParallelDownloads downloads(context.transfer, context.downloads_at_once, bytes.Listener(),
                                context.meter, context.cancel, context.one_connection,
                                context.connections);
    std::size_t next = 0;
    std::size_t ended_count = 0;
    bool arrived = false;
    bool stopped = false;
    while (ended_count < next || (next < jobs.size() && !stopped)) {
        for (; next < jobs.size() && !stopped && downloads.HasFreeSlot(); ++next) {
            std::vector<std::string> urls = context.urls(jobs[next].name);
            const std::string first = urls.front();
            urls.erase(urls.begin());
            std::string refused =
                downloads.Start(next, first, jobs[next].file, jobs[next].bound, nullptr, urls);
            if (refused.empty()) continue;
            // The loop still advances next, so the job counts as both started and ended and the
            // outer condition stays balanced.
            ++ended_count;  // it never started
            end_job(next, std::move(refused));
        }
        if (context.cancel && *context.cancel) break;
        for (const ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
            if (context.log) context.log(ended.report);
            if (!ended.retry_notice.empty()) {
                if (context.log) context.log(ended.retry_notice);
                // The job has not ended for good: counting it here could finish the loop before
                // its retry does.
                continue;
            }
            ++ended_count;
            end_job(ended.job, ended.failure);
            // Once one job has arrived the store exists, so a later 404 fails only its own job.
            if (ended.failure.empty()) {
                arrived = true;
            } else if (stop_without_store && !arrived && ended.error_status == 404) {
                stopped = true;
            }
        }
        if (stopped) {
            for (std::size_t k = 0; k < next; ++k)
                downloads.Cancel(k);
            break;
        }
    }
    return failures;
}
