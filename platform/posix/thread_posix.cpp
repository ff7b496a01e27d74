// Threads of the POSIX layer.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace platform {

// Runs an entry function on a new thread and waits for it with a time limit. The caller holds the
// Thread from StartThread until JoinThread returns true, which frees it; after false it is still
// valid and can be joined again.
struct Thread {
    pthread_t id;
};

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* RunThread(void* start_pointer) {
    const ThreadStart start = *static_cast<ThreadStart*>(start_pointer);
    delete static_cast<ThreadStart*>(start_pointer);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

Thread* StartThread(void (*entry)(void*), void* argument) {
    // On the heap, because the new thread may read it after this function has returned; RunThread
    // then frees it.
    auto* start = new ThreadStart{entry, argument};
    auto* thread = new Thread{};
    if (pthread_create(&thread->id, nullptr, &RunThread, start) != 0) {
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

bool JoinThread(Thread* thread, unsigned timeout_ms) {
    // The timed join measures against the real-time clock.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += static_cast<time_t>(timeout_ms / 1000);
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // The carry keeps the nanoseconds below one second, as the timed join demands: 700 ms added to
    // 5.6 s gives 5 s and 1300000000 ns, which becomes 6 s and 300000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(thread->id, nullptr, &until) != 0) return false;
    delete thread;
    return true;
}

unsigned UsableProcessorCount() {
#ifdef __linux__
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&usable));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
