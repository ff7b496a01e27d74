/*
 * A locked list that reports when it is full; Take swaps it out whole, so reports run without the
 * lock.
 */
#include "ui/report_queue.h"

#include <utility>

bool ReportQueue::Push(std::function<void()> report) {
    const std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
    return reports_.size() >= kBound;
}

std::vector<std::function<void()>> ReportQueue::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(reports_, {});
}
