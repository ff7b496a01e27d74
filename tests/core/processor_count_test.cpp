// How many threads a machine's work is spread over: the processors the process may run
// on, not every processor the machine has.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Restricted to its first processor, as `taskset -c 0` or `start /affinity 1` would, the
// process counts one.
TEST(UsableProcessorCountTest, FollowsTheAffinity) {
    const unsigned all = platform::UsableProcessorCount();
    EXPECT_GE(all, 1u);
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const DWORD_PTR first = process & (~process + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), first));
    EXPECT_EQ(platform::UsableProcessorCount(), 1u);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
#else
    // On the calling thread alone, which is what the count reads.
    unsigned restricted = 0;
    std::thread([&] {
        cpu_set_t usable;
        ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
        int first = 0;
        while (!CPU_ISSET(first, &usable))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        restricted = platform::UsableProcessorCount();
    }).join();
    EXPECT_EQ(restricted, 1u);
#endif
    EXPECT_EQ(platform::UsableProcessorCount(), all);
}

}  // namespace
