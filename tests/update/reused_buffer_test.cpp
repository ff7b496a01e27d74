// Buffers handed from user to user: the next user gets the warm one back, also from a
// thread that has ended, and users at the same time never share one.
#include "update/reused_buffer.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// A size no other test of this program asks for, so the shelf's other buffers stay out.
constexpr std::size_t kSize = 123 * 1024 + 7;

TEST(ReusedBufferTest, TheNextUserGetsTheBufferBackAlsoFromAnEndedThread) {
    const char* first = nullptr;
    std::thread([&] {
        ReusedBuffer buffer(kSize);
        first = buffer.Bytes().data();
        buffer.Bytes()[0] = 'x';
    }).join();
    ReusedBuffer again(kSize);
    EXPECT_EQ(again.Bytes().data(), first);
    EXPECT_EQ(again.Bytes().size(), kSize);
}

TEST(ReusedBufferTest, UsersAtTheSameTimeHaveBuffersOfTheirOwnOfTheSizeAsked) {
    { ReusedBuffer small(16); }  // a smaller one on the shelf must grow, not be shared
    std::vector<ReusedBuffer> held;
    std::set<const char*> distinct;
    for (int i = 0; i < 4; ++i) {
        held.emplace_back(kSize * 2);
        EXPECT_EQ(held.back().Bytes().size(), kSize * 2);
        distinct.insert(held.back().Bytes().data());
    }
    EXPECT_EQ(distinct.size(), held.size());
}

}  // namespace
