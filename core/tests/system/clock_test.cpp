/*
 * Checks that the manual clock moves wall and monotonic time together or the wall alone, and that
 * the real clock agrees with the system's time.
 */
#include <gtest/gtest.h>

#include "support/manual_clock.hpp"
#include "system/clock.hpp"

namespace tarnwick {
namespace {

TEST(ManualClock, MovesWallAndMonotonicTogetherAndWallAlone)
{
    testing::ManualClock clock(-1);
    const auto start = clock.monotonic();
    clock.advance(std::chrono::milliseconds(1500));
    // -1 s plus 1.5 s is 0.5 s: zero whole seconds and 500,000,000 nanoseconds.
    EXPECT_EQ(clock.now().unix_seconds(), 0);
    EXPECT_EQ(clock.now().nanos(), 500'000'000u);
    EXPECT_EQ(clock.monotonic() - start, std::chrono::milliseconds(1500));

    clock.set_wall(100);
    EXPECT_EQ(clock.now().unix_seconds(), 100);
    EXPECT_EQ(clock.monotonic() - start, std::chrono::milliseconds(1500));
}

TEST(SystemClock, WallClockIsNearTheSystemTime)
{
    const auto reading = system::system_clock().now().unix_seconds();
    EXPECT_NEAR(static_cast<double>(reading), static_cast<double>(std::time(nullptr)), 5.0);
}

}  // namespace
}  // namespace tarnwick
