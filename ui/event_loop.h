// A window thread without a window system: timers and synchronous hand-overs from other
// threads, served in order on the thread that runs the loop. The console view and the
// test view run the launcher window's logic on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class EventLoop {
public:
    // Called on the loop's thread for every tick of a running timer.
    std::function<void(int id)> on_timer;

    // Serves timers and hand-overs until Quit; the calling thread becomes the loop thread.
    void Run();
    // Ends Run after the work at hand. Later hand-overs are dropped, not waited for.
    void Quit();

    void StartTimer(int id, unsigned period_ms);
    void StopTimer(int id);
    // From any thread: the timer, if it runs, is due at once (and then every period on).
    void TickNow(int id);
    // Runs `work` on the loop's thread and returns when it has run: at once on that
    // thread itself, and before Run (the window's owner drives it directly then).
    void Invoke(const std::function<void()>& work);
    bool OnLoopThread() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    struct Work {
        const std::function<void()>* work;
        bool done = false;
    };

    // Under the lock: the id of the timer longest overdue, or -1.
    int DueTimer(Clock::time_point now) const;
    Clock::time_point NextDeadline() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Work*> queue_;
    std::map<int, Timer> timers_;
    std::thread::id loop_thread_;
    bool running_ = false;
    bool quit_ = false;
};
