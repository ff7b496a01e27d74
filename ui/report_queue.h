// Reports of the engine's thread on their way to the window thread.
//
// The engine makes about three reports for every file it validates. Handed over one by
// one, each waited for the window thread to wake, carry it out and answer: a round trip
// between two threads per report, most of a routine start's time for a release of
// thousands of files. Queued, a report costs the engine a lock; the window thread carries
// the queue out in order when it next looks at the engine (every timer::kPeriodMs), or at
// once when the queue is full or a message box is to be shown. The screen shows every
// report, in order, at most one look later.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

class ReportQueue {
public:
    // How many reports may wait: the engine then waits for the window thread, so a window
    // that cannot keep up holds the engine back instead of a queue without end.
    static constexpr std::size_t kBound = 256;

    // Queues `report`; true when the queue is full, and the caller should have the window
    // thread carry it out before it goes on.
    bool Push(std::function<void()> report);
    // Everything queued, oldest first, taken out of the queue.
    std::vector<std::function<void()>> Take();

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> reports_;
};
