#include "ui/event_loop.h"

void EventLoop::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
    running_ = true;
    while (!quit_) {
        if (!queue_.empty()) {
            Work* item = queue_.front();
            queue_.pop_front();
            // Unlocked while the work runs, so that it can call StartTimer, Quit or Invoke without
            // locking mutex_ twice.
            lock.unlock();
            (*item->work)();
            lock.lock();
            item->done = true;
            changed_.notify_all();
            continue;
        }
        const int due = DueTimer(Clock::now());
        if (due >= 0) {
            Timer& timer = timers_[due];
            // Re-armed from now, before the callback: missed ticks are not made up, and a
            // StopTimer inside the callback sticks.
            timer.due = Clock::now() + timer.period;
            lock.unlock();
            if (on_timer) on_timer(due);
            lock.lock();
            continue;
        }
        changed_.wait_until(lock, NextDeadline());
    }
    running_ = false;
    // Whoever still waits for a hand-over is let go without it.
    for (Work* item : queue_)
        item->done = true;
    queue_.clear();
    changed_.notify_all();
}

void EventLoop::Quit() {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    changed_.notify_all();
}

void EventLoop::StartTimer(int id, unsigned period_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::chrono::milliseconds period(period_ms);
    timers_[id] = Timer{period, Clock::now() + period};
    changed_.notify_all();
}

void EventLoop::StopTimer(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
}

void EventLoop::TickNow(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto timer = timers_.find(id);
    if (timer == timers_.end()) return;
    timer->second.due = Clock::now();
    changed_.notify_all();
}

void EventLoop::Invoke(const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_) return;
    // Before the loop runs, its owner is the only thread there is: run at once.
    if (!running_ || loop_thread_ == std::this_thread::get_id()) {
        lock.unlock();
        work();
        return;
    }
    // Lives on the caller's stack while the queue holds its address, so the wait below must last
    // until the loop sets done.
    Work item{&work};
    queue_.push_back(&item);
    changed_.notify_all();
    changed_.wait(lock, [&] { return item.done; });
}

bool EventLoop::OnLoopThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && loop_thread_ == std::this_thread::get_id();
}

int EventLoop::DueTimer(Clock::time_point now) const {
    // The longest overdue first: a timer whose ticks take longer than its period is due
    // again at once, and would otherwise keep every timer after it from ever ticking.
    int due = -1;
    Clock::time_point earliest = now;
    for (const auto& [id, timer] : timers_) {
        if (timer.due <= earliest) {
            due = id;
            earliest = timer.due;
        }
    }
    return due;
}

EventLoop::Clock::time_point EventLoop::NextDeadline() const {
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    for (const auto& [id, timer] : timers_)
        next = std::min(next, timer.due);
    return next;
}
