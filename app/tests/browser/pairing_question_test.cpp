// The pairing question as the browser host puts it: shown in the main window, answered through
// browser_pairing_answer, given up on a lock, a time-out or the client going, and one question
// at a time in the whole application.
#include "browser/app_browser_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/app_fixture.hpp"
#include "support/eventually.hpp"
#include "unlock/vault_lifecycle.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::eventually;

// The payloads of one event in the order the shell lists its calls, so index 0 is the first
// question shown and index 1 the second.
std::vector<std::string> payloads(AppFixture& app, std::string_view event)
{
    std::vector<std::string> found;
    for (const auto& call : app.shell.calls_named("emit"))
        if (call.args.at(0) == event)
            found.push_back(call.args.at(1));
    return found;
}

// Runs the question on a thread of its own, because ask_pairing blocks until the question ends and
// the test has to answer it meanwhile.
struct Asking {
    Asking(AppFixture& app, std::optional<std::string> taken = std::nullopt) : host(app.app)
    {
        answer = std::async(std::launch::async, [this, taken] {
            // The view points into the lambda's own copy of the string, which lives as long as the
            // call.
            return host.ask_pairing("Vault", taken ? std::optional<std::string_view>(*taken) : std::nullopt, cancelled);
        });
    }
    // A wait of zero only looks at the state and does not block.
    bool finished() { return answer.wait_for(0s) == std::future_status::ready; }

    // The future must stay the last member. Members are destroyed in reverse order, and a future
    // from std::async waits for its task when destroyed, so the host and the flag outlive the
    // thread that uses them.
    AppBrowserHost host;
    std::atomic<bool> cancelled{false};
    std::future<std::optional<std::string>> answer;
};

TEST(PairingQuestion, IsShownInTheMainWindowAndTakesTheAnswerOfItsIdOnly)
{
    AppFixture app;
    Asking asking(app);
    // The event comes from the asking thread, so the test polls for it before it reads the first
    // payload.
    ASSERT_TRUE(eventually([&] { return payloads(app, "browser-pairing").size() == 1; }));
    EXPECT_EQ(payloads(app, "browser-pairing")[0], R"({"id":1,"database":"Vault","taken":null})");
    EXPECT_EQ(payloads(app, "window-shown"), std::vector<std::string>{R"({"cause":"program"})"});

    // An id that does not match still gets null as its reply; only the asker's state shows that
    // the answer was dropped.
    EXPECT_EQ(app.call("browser_pairing_answer", R"({"id":2,"name":"wrong"})").json, "null");
    // Three slices of 50 ms, time enough for the asker to notice an answer delivered by mistake.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(asking.finished());
    EXPECT_EQ(app.call("browser_pairing_answer", R"({"id":1,"name":"  my browser "})").json, "null");
    // The name arrives with its spaces, untrimmed.
    EXPECT_EQ(asking.answer.get(), "  my browser ");
    // A late answer finds no question waiting.
    EXPECT_EQ(app.call("browser_pairing_answer", R"({"id":1,"name":"again"})").json, "null");

    Asking again(app, "  my browser ");
    ASSERT_TRUE(eventually([&] { return payloads(app, "browser-pairing").size() == 2; }));
    // The id counts on to 2, and the name passed as taken reaches the page unchanged.
    EXPECT_EQ(payloads(app, "browser-pairing")[1], R"({"id":2,"database":"Vault","taken":"  my browser "})");
    app.call("browser_pairing_answer", R"({"id":2,"name":null})");
    EXPECT_EQ(again.answer.get(), std::nullopt);
    // Questions that were answered, even with null, send no withdrawal.
    EXPECT_TRUE(payloads(app, "browser-pairing-withdrawn").empty());
}

TEST(PairingQuestion, AnAnswerWithoutANameDeclines)
{
    AppFixture app;
    Asking asking(app);
    ASSERT_TRUE(eventually([&] { return !payloads(app, "browser-pairing").empty(); }));
    // A missing name counts the same as a null one, whereas a missing id is an error.
    EXPECT_EQ(app.call("browser_pairing_answer", R"({"id":1})").json, "null");
    EXPECT_EQ(asking.answer.get(), std::nullopt);
}

TEST(PairingQuestion, ArgumentsTheAnswerCannotDecodeAreRefused)
{
    AppFixture app;
    EXPECT_EQ(app.call("browser_pairing_answer", R"({"name":"x"})").error,
              "invalid args `id` for command `browser_pairing_answer`: command browser_pairing_answer missing "
              "required key id");
    // The id must be a number and the name a string: neither is converted from another type.
    EXPECT_FALSE(app.call("browser_pairing_answer", R"({"id":"1"})").ok);
    EXPECT_FALSE(app.call("browser_pairing_answer", R"({"id":1,"name":5})").ok);
}

TEST(PairingQuestion, TheClientGoingWithdrawsItAndATimeOutEndsItQuietly)
{
    AppFixture app;
    {
        Asking asking(app);
        ASSERT_TRUE(eventually([&] { return !payloads(app, "browser-pairing").empty(); }));
        // The asker reads the flag between slices, so the question ends without the clock being
        // moved.
        asking.cancelled = true;
        EXPECT_EQ(asking.answer.get(), std::nullopt);
        EXPECT_EQ(payloads(app, "browser-pairing-withdrawn"), std::vector<std::string>{"null"});
    }
    {
        Asking asking(app);
        ASSERT_TRUE(eventually([&] { return payloads(app, "browser-pairing").size() == 2; }));
        // The wait is measured on the state's clock, which the test moves: 299 s leave one second
        // of the 300. The real sleep gives the asking thread time to look at the clock again.
        app.clock.advance(299s);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(asking.finished());
        app.clock.advance(1s);
        EXPECT_EQ(asking.answer.get(), std::nullopt);
        // Still the one withdrawal from the block before; a time-out adds none.
        EXPECT_EQ(payloads(app, "browser-pairing-withdrawn").size(), 1u);
    }
    // Both gave the slot back.
    EXPECT_FALSE(app.state().prompt_reply.value.has_value());
}

TEST(PairingQuestion, ALockEndsItAtOnceWithoutAWithdrawal)
{
    AppFixture app;
    Asking asking(app);
    ASSERT_TRUE(eventually([&] { return !payloads(app, "browser-pairing").empty(); }));
    // Locking empties the reply slot, which closes the asker's channel and ends the wait without
    // an answer.
    lock_vault(app.app, app.state());
    // A limit in real time, since the test's clock is not moved here.
    ASSERT_EQ(asking.answer.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(asking.answer.get(), std::nullopt);
    EXPECT_TRUE(payloads(app, "browser-pairing-withdrawn").empty());
}

TEST(PairingQuestion, ASecondAskerWaitsForTheGateAndGivesUpUnshownWhenItsClientGoes)
{
    AppFixture app;
    Asking first(app);
    ASSERT_TRUE(eventually([&] { return !payloads(app, "browser-pairing").empty(); }));
    Asking second(app);
    // Four slices: the second asker has tried the gate several times and must still have shown
    // nothing.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(payloads(app, "browser-pairing").size(), 1u);
    second.cancelled = true;
    EXPECT_EQ(second.answer.get(), std::nullopt);
    // Nothing was shown for the second asker, so there is nothing to withdraw.
    EXPECT_TRUE(payloads(app, "browser-pairing-withdrawn").empty());

    // Starts while the first question still holds the gate, so its own question can appear only
    // after the first is answered.
    Asking third(app);
    std::this_thread::sleep_for(100ms);
    app.call("browser_pairing_answer", R"({"id":1,"name":"first"})");
    EXPECT_EQ(first.answer.get(), "first");
    // The second took id 2 and never showed it; the third shows id 3 once the gate is free.
    ASSERT_TRUE(eventually([&] { return payloads(app, "browser-pairing").size() == 2; }));
    EXPECT_EQ(payloads(app, "browser-pairing")[1], R"({"id":3,"database":"Vault","taken":null})");
    app.call("browser_pairing_answer", R"({"id":3,"name":"third"})");
    EXPECT_EQ(third.answer.get(), "third");
}

}  // namespace
}  // namespace tarnwick::app
