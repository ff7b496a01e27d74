// The window thread of the views without a window system: its timers take turns.
#include "ui/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

}  // namespace
