#include "startup/program_end.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

// An end that overruns its bound ends the process with the exit code asked for.
TEST(ShutdownBoundDeathTest, AnEndThatOverrunsItsBoundEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ShutdownBound bound(200ms);
            bound.arm(3);
            bound.arm(5);  // the first request's code stays
            std::this_thread::sleep_for(10s);
        },
        ::testing::ExitedWithCode(3), "did not end in time");
}

TEST(ShutdownBound, AnEndWithinItsBoundOrNeverArmedGoesOn)
{
    const auto started = std::chrono::steady_clock::now();
    {
        ShutdownBound bound(300ms);
        bound.arm(3);
    }
    { ShutdownBound never(1ms); }
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "going disarms the bound at once";
}

}  // namespace
}  // namespace tarnwick::app
