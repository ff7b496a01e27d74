// Ctrl+C on POSIX: the interrupt is noted for the front end to poll, and taking it
// disturbs no thread. Each case runs in a child process of its own, as the interrupt's
// handling belongs to the whole process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace {

bool InterruptNotedWithin(std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!platform::ConsoleInterrupted()) {
        if (std::chrono::steady_clock::now() > until) return false;
        platform::SleepMilliseconds(5);
    }
    return true;
}

// The interrupt comes while other threads run, as it does in the middle of an update.
// Each thread must still be itself afterwards: joining one and waiting for another
// thread's hand-over both rest on it.
void InterruptAmongThreads() {
    platform::CatchConsoleInterrupt();
    const std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop)
            platform::SleepMilliseconds(1);
    });
    const std::thread::id worker_id = worker.get_id();
    ::kill(::getpid(), SIGINT);
    if (!InterruptNotedWithin(std::chrono::seconds(10))) std::_Exit(2);
    if (!platform::ConsoleInterrupted()) std::_Exit(3);  // once noted, it stays so
    if (std::this_thread::get_id() != main_thread || worker_id == main_thread) std::_Exit(4);
    stop = true;
    worker.join();  // throws, and so ends the child abnormally, if the thread were lost
    std::_Exit(0);
}

TEST(ConsoleInterruptTest, AnInterruptIsNotedAndEveryThreadStaysItself) {
    EXPECT_EXIT(InterruptAmongThreads(), testing::ExitedWithCode(0), "");
}

TEST(ConsoleInterruptTest, NothingIsNotedWithoutAnInterrupt) {
    EXPECT_EXIT(
        {
            platform::CatchConsoleInterrupt();
            std::_Exit(platform::ConsoleInterrupted() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
