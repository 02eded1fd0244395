// The real clear timers: a step runs once its delay is over, on the blocking pool; a delay
// beyond the monotonic clock's range never ends instead of wrapping round to now.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "clipboard/clipboard_services.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeClearTimers, TheStepRunsAfterItsDelay)
{
    runtime::Runtime runtime(1);
    RuntimeClearTimers timers(runtime);
    std::atomic<bool> ran{false};
    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::duration> after{};
    timers.start(1s, [&] {
        after = std::chrono::steady_clock::now() - started;
        ran = true;
    });
    for (int i = 0; i < 300 && !ran; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ran);
    EXPECT_GE(after.load(), 1s);
}

TEST(RuntimeClearTimers, ADelayBeyondTheClocksRangeNeverEnds)
{
    std::atomic<int> ran{0};
    {
        runtime::Runtime runtime(1);
        RuntimeClearTimers timers(runtime);
        timers.start(std::chrono::seconds(std::numeric_limits<std::chrono::seconds::rep>::max()), [&] { ++ran; });
        timers.start(std::chrono::seconds(std::numeric_limits<std::chrono::seconds::rep>::max() / 1000), [&] { ++ran; });
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tarnwick::app
