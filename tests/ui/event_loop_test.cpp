// The window thread of the views without a window system: its timers take turns.
#include "ui/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// A timer whose ticks take longer than its period is due again at once; another timer must
// still tick (the console's look for Ctrl+C beside the window's look at the engine).
TEST(EventLoopTest, ATimerSlowerThanItsPeriodLetsTheOthersTick) {
    EventLoop loop;
    int slow_ticks = 0;
    bool other_ticked = false;
    loop.on_timer = [&](int id) {
        if (id == 2) {
            other_ticked = true;
            loop.Quit();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (++slow_ticks == 200) loop.Quit();  // the other never came: enough
    };
    loop.StartTimer(1, 10);
    loop.StartTimer(2, 50);
    loop.Run();
    EXPECT_TRUE(other_ticked) << "after " << slow_ticks << " ticks of the slow timer";
}

// The run's end asks for a look at once, from the run's thread: a timer of an hour ticks
// now, and a timer stopped meanwhile does not tick again.
TEST(EventLoopTest, TickNowTicksARunningTimerAtOnceAndAStoppedOneNever) {
    EventLoop loop;
    std::vector<int> ticks;
    loop.on_timer = [&](int id) {
        ticks.push_back(id);
        if (id == 1) {
            loop.StopTimer(1);
            loop.TickNow(1);
            loop.StartTimer(2, 20);  // long enough for a wrong tick of 1 to come first
        } else {
            loop.Quit();
        }
    };
    loop.StartTimer(1, 3600 * 1000);
    std::thread run_end([&] { loop.TickNow(1); });
    loop.Run();
    run_end.join();
    EXPECT_EQ(ticks, (std::vector<int>{1, 2}));
}

}  // namespace
