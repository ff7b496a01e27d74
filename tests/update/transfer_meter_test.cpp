// The transfer rate the console shows: bytes over the last three seconds, or over the
// time since the first bytes when that is shorter.
#include "update/transfer_meter.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(TransferMeterTest, MeasuresOverTheLastThreeSeconds) {
    const TransferMeter::Clock::time_point start{std::chrono::hours(1)};
    TransferMeter meter;
    EXPECT_EQ(meter.BytesPerSecond(start), 0.0) << "nothing yet";

    meter.Add(1000, start);
    EXPECT_DOUBLE_EQ(meter.BytesPerSecond(start), 4000.0) << "one quarter second begun";
    // One MiB per second for two seconds, in quarter-second pieces.
    for (int quarter = 1; quarter <= 8; ++quarter)
        meter.Add(256 * 1024, start + milliseconds(250 * quarter));
    EXPECT_NEAR(meter.BytesPerSecond(start + milliseconds(2000)), (1000.0 + 8 * 262144) / 2.25,
                1.0);
    // Long after, with a slow trickle: the fast seconds have left the window.
    for (int quarter = 40; quarter <= 60; ++quarter)
        meter.Add(250, start + milliseconds(250 * quarter));
    EXPECT_DOUBLE_EQ(meter.BytesPerSecond(start + milliseconds(250 * 60)), 1000.0);
    // Nothing for ten seconds: nothing arrives now.
    EXPECT_DOUBLE_EQ(meter.BytesPerSecond(start + milliseconds(250 * 100)), 0.0);
}

}  // namespace
