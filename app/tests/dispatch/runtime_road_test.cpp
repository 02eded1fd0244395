// The road of a command over the real runtime: the task on a runtime thread, the body on the
// blocking pool, the reply back in a task; handler commands answered before the dispatcher returns.
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/reply.hpp"
#include "dispatch/run_blocking.hpp"
#include "runtime/event.hpp"
#include "runtime/runtime.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

// An application on a real two-thread runtime, with only the clock and the shell replaced. The
// constructor's body runs after all members exist, so it can hand the state the clock's address
// through the finished handle.
struct RealRoad {
    RealRoad()
    {
        (void)handle.states().manage(std::make_shared<AppState>(AppStateInputs{
            .config_path = dir / "config.toml", .sync_dir = dir / "sync", .config = {}, .clock = &clock}));
    }

    std::future<Reply> call(std::string name, std::string_view args)
    {
        // Shared, so that the callback can be copied and can outlive this function. A second reply
        // would make set_value throw, which is how a double answer would show.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto answer = promise->get_future();
        dispatch(handle, command_table(), json_request(std::move(name), args, [promise](Reply reply) { promise->set_value(std::move(reply)); }));
        return answer;
    }

    // The order of the members matters: the executor refers to the runtime, and the handle to the
    // shell and the executor. Destruction runs the other way, so the runtime goes while the clock
    // and the folder still exist.
    tarnwick::testing::TempDir dir;
    tarnwick::testing::ManualClock clock;
    runtime::Runtime runtime{2};
    RuntimeExecutor executor{runtime};
    testing::RecordingShell shell;
    AppHandle handle{shell, executor};
};

TEST(RuntimeRoad, TheBodyRunsOnTheBlockingPoolAndTheAnswerInATask)
{
    RealRoad road;
    road.clock.advance(std::chrono::seconds(3));
    std::promise<bool> body_on_runtime;
    std::promise<bool> then_on_runtime;
    run_blocking(
        road.handle, true,
        [&]() -> CommandResult {
            body_on_runtime.set_value(runtime::detail::on_runtime_thread());
            return reply_null();
        },
        [&](CommandResult result) {
            EXPECT_TRUE(result.has_value());
            then_on_runtime.set_value(runtime::detail::on_runtime_thread());
        });
    // Waiting for both futures also keeps the promises alive until the callbacks, which hold
    // references to them, have set them.
    EXPECT_FALSE(body_on_runtime.get_future().get());
    EXPECT_TRUE(then_on_runtime.get_future().get());
    // The `true` given to run_blocking asks for the stamp: last_activity has followed the clock's
    // three seconds.
    EXPECT_EQ(road.handle.state().last_activity.value, road.clock.monotonic());
}

TEST(RuntimeRoad, ManyCallsInFlightAreEachAnsweredOnce)
{
    RealRoad road;
    std::vector<std::future<Reply>> answers;
    // Doubled braces are fmt's escape for single ones: for i = 7 the body is {"settings":
    // {"lock_after_secs": 7}}.
    for (int i = 0; i < 40; ++i)
        answers.push_back(road.call("config_set", fmt::format(R"({{"settings": {{"lock_after_secs": {}}}}})", i)));
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get().ok);
    // The calls may finish in any order, so which value wins is open. What must hold is that the
    // file and the state in memory agree on it.
    const auto saved = MUST(config::Config::load(road.dir / "config.toml"));
    EXPECT_EQ(saved, road.handle.state().config.value);
    EXPECT_LT(saved.settings.lock_after_secs, 40u);
}

TEST(RuntimeRoad, AHandlerCommandIsAnsweredBeforeTheDispatcherReturns)
{
    RealRoad road;
    auto answer = road.call("app_info", "{}");
    // A wait of zero only looks: the future is ready only if the reply came during dispatch()
    // itself. The next command needs get(), which blocks.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto later = road.call("recent_databases", "{}");
    EXPECT_EQ(std::string(later.get().json.view()), "[]");
}

}  // namespace
}  // namespace tarnwick::app
