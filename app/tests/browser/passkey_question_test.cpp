// The passkey questions as the browser host puts them: a prompt window of their own, which the
// page reads with prompt_question and answers with browser_passkey_answer; a choice counts only a
// second after the window was ready, declining at once; the window is closed whatever ends the
// wait.
#include "browser/app_browser_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "support/app_fixture.hpp"
#include "support/eventually.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::eventually;

// One entry that already has a passkey and one without, so both values of has_passkey appear in
// the question's text.
const std::vector<passkey::PasskeyCandidate> offered = {
    {"4f1c2d3e-0000-4000-8000-000000000001", "Bank", "alice", true},
    {"4f1c2d3e-0000-4000-8000-000000000002", "Shop", "bob", false},
};

// What a create question's answer means, as text.
std::string create_answer_text(const browser::PasskeyCreateAnswer& answer)
{
    if (std::holds_alternative<browser::PasskeyCreateAnswer::Declined>(answer.value))
        return "declined";
    if (std::holds_alternative<browser::PasskeyCreateAnswer::New>(answer.value))
        return "new";
    // Entry is the one form left here; std::get would throw for any other.
    return "entry " + std::get<browser::PasskeyCreateAnswer::Entry>(answer.value).id;
}

// Asks on a thread of its own, since the call blocks until the question ends. The answer is turned
// into text there, so the tests can compare plain strings.
struct Creating {
    explicit Creating(AppFixture& app, std::uint64_t timeout_ms = 30000) : host(app.app)
    {
        answer = std::async(std::launch::async, [this, timeout_ms] {
            return create_answer_text(
                host.ask_passkey_create("example.com", "https://login.example.com", "alice", offered, timeout_ms, cancelled));
        });
    }
    bool finished() { return answer.wait_for(0s) == std::future_status::ready; }

    // The future stays last: it is destroyed first and waits for its task, which uses the host and
    // the flag.
    AppBrowserHost host;
    std::atomic<bool> cancelled{false};
    std::future<std::string> answer;
};

// The sign-in counterpart of Creating: its result is the chosen entry's id, or none. The time-out
// of 45000 ms differs from the 30000 of a create, so each can be recognised in its question.
struct SigningIn {
    explicit SigningIn(AppFixture& app) : host(app.app)
    {
        answer = std::async(std::launch::async, [this] {
            return host.ask_passkey_sign_in("example.com", "https://login.example.com", offered, 45000, cancelled);
        });
    }

    // The same order as in Creating, for the same reason: the thread must end before the host and
    // the flag go.
    AppBrowserHost host;
    std::atomic<bool> cancelled{false};
    std::future<std::optional<std::string>> answer;
};

bool window_open(AppFixture& app, const std::string& label)
{
    return app.shell.windows().contains(label);
}

// The window reports itself ready, and the clock moves on by `after`.
void ready(AppFixture& app, const std::string& label, std::chrono::nanoseconds after = 1s)
{
    // The label names the window the call comes from. The ready time is taken before the clock
    // moves, so `after` is the window's age when the helper returns.
    ASSERT_EQ(app.call("prompt_ready", "{}", label).json, "null");
    app.clock.advance(after);
}

TEST(PasskeyQuestion, OpensAPromptWindowWhosePageReadsTheQuestion)
{
    AppFixture app;
    Creating creating(app);
    ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
    const auto made = app.shell.calls_named("create_window");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args.at(4), "prompt");
    // Compared as whole text, so the order of the keys is checked along with their values.
    EXPECT_EQ(app.call("prompt_question", "{}", "prompt-1").json,
              R"({"kind":"passkey","question":{"id":1,"kind":"create","relying_party":"example.com",)"
              R"("origin":"https://login.example.com","username":"alice","candidates":[)"
              R"({"entry_id":"4f1c2d3e-0000-4000-8000-000000000001","title":"Bank","username":"alice","has_passkey":true},)"
              R"({"entry_id":"4f1c2d3e-0000-4000-8000-000000000002","title":"Shop","username":"bob","has_passkey":false}],)"
              R"("timeout_ms":30000}})");
    // Declines without prompt_ready having been called: a null choice does not need a settled
    // window.
    app.call("browser_passkey_answer", R"({"choice":null})", "prompt-1");
    EXPECT_EQ(creating.answer.get(), "declined");
    // Not polled for: the window must already be closed when the asker has its answer.
    EXPECT_FALSE(window_open(app, "prompt-1"));

    // This asker has a host of its own, yet its question gets id 2: the count runs on across hosts
    // of one application.
    SigningIn signing_in(app);
    ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-2"); }));
    const std::string question = app.call("prompt_question", "{}", "prompt-2").json;
    EXPECT_NE(question.find(R"("id":2,"kind":"sign-in")"), std::string::npos) << question;
    // A sign-in has no user name to offer, so the key is there with null.
    EXPECT_NE(question.find(R"("username":null,"candidates")"), std::string::npos) << question;
    EXPECT_NE(question.find(R"("timeout_ms":45000)"), std::string::npos) << question;
    // Leaving the choice out declines just as null does.
    app.call("browser_passkey_answer", "{}", "prompt-2");
    EXPECT_EQ(signing_in.answer.get(), std::nullopt);
}

TEST(PasskeyQuestion, AChoiceCountsOnlyASecondAfterTheWindowWasReady)
{
    AppFixture app;
    Creating creating(app);
    ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
    const std::string bank = R"({"choice":{"entry":"4f1c2d3e-0000-4000-8000-000000000001"}})";
    // Before the window was ready, and within its first second: dropped, the question waits.
    EXPECT_EQ(app.call("browser_passkey_answer", bank, "prompt-1").json, "null");
    // One millisecond short of the second that a choice needs.
    ready(app, "prompt-1", 999ms);
    EXPECT_EQ(app.call("browser_passkey_answer", bank, "prompt-1").json, "null");
    // A dropped answer gets the same null reply as an accepted one, so the test waits three slices
    // and then looks at the asker itself.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(creating.finished());
    EXPECT_TRUE(window_open(app, "prompt-1"));
    // Another window's answer is not this question's.
    app.clock.advance(1ms);
    // The window is now exactly one second old and its own choice would count, so these two calls
    // fail on their label alone.
    EXPECT_EQ(app.call("browser_passkey_answer", bank, "prompt-2").json, "null");
    EXPECT_EQ(app.call("browser_passkey_answer", bank, "main").json, "null");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(creating.finished());

    // The same choice as before, now from the right window and late enough.
    EXPECT_EQ(app.call("browser_passkey_answer", bank, "prompt-1").json, "null");
    EXPECT_EQ(creating.answer.get(), "entry 4f1c2d3e-0000-4000-8000-000000000001");
    EXPECT_FALSE(window_open(app, "prompt-1"));
    // The asker has returned, so both the slot and the map must be empty again.
    EXPECT_FALSE(app.state().prompt_reply.value.has_value());
    EXPECT_TRUE(app.state().prompts.value.empty());
}

TEST(PasskeyQuestion, EachFormOfTheChoiceReachesTheAsker)
{
    struct Case {
        const char* args;
        std::string create;                 // what a create question receives
        std::optional<std::string> sign_in;  // what a sign-in receives
    };
    // "new" may come as a plain string or as a key with null. A sign-in cannot use it and ends
    // with none. The entry's text is not compared with the offered candidates, so an id that was
    // never offered reaches the asker as it is.
    const Case cases[] = {
        {R"({"choice":"new"})", "new", std::nullopt},
        {R"({"choice":{"new":null}})", "new", std::nullopt},
        {R"({"choice":{"entry":"any text, passed on"}})", "entry any text, passed on", "any text, passed on"},
        {R"({})", "declined", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fixture for each case, so that the ids start at 1 again and the labels below hold.
        AppFixture app;
        Creating creating(app);
        ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
        // Needed for every row that makes a choice; without it the answer would be dropped and the
        // asker would go on waiting.
        ready(app, "prompt-1");
        app.call("browser_passkey_answer", c.args, "prompt-1");
        EXPECT_EQ(creating.answer.get(), c.create) << c.args;

        // The create question has been answered by now, so the gate is free and this one can open
        // its window.
        SigningIn signing_in(app);
        ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-2"); }));
        ready(app, "prompt-2");
        app.call("browser_passkey_answer", c.args, "prompt-2");
        EXPECT_EQ(signing_in.answer.get(), c.sign_in) << c.args;
    }
}

TEST(PasskeyQuestion, MalformedChoicesAreRefusedAndNothingIsDelivered)
{
    AppFixture app;
    Creating creating(app);
    ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
    // The window is settled first, so that a refusal below can come only from the arguments.
    ready(app, "prompt-1");
    const std::string prefix = "invalid args `choice` for command `browser_passkey_answer`: ";
    // Each row breaks the form in one way: a form without its value, an unknown name, a value of
    // the wrong type, no key or two keys, or something that is neither string nor map. Unlike a
    // click that comes too early, these calls return an error.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"choice":"entry"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"choice":"old"})", "unknown variant `old`, expected `new` or `entry`"},
        {R"({"choice":{"old":null}})", "unknown variant `old`, expected `new` or `entry`"},
        {R"({"choice":{"entry":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"choice":{"entry":null}})", "invalid type: null, expected a string"},
        {R"({"choice":{"new":"x"}})", "invalid type: a string, expected unit"},
        {R"({"choice":{"new":null,"entry":"x"}})", "invalid value: a map, expected map with a single key"},
        {R"({"choice":{}})", "invalid value: a map, expected map with a single key"},
        {R"({"choice":5})", "invalid type: integer `5`, expected enum PasskeyChoice"},
        {R"({"choice":["new"]})", "invalid type: a sequence, expected enum PasskeyChoice"},
    };
    for (const auto& [args, text] : cases)
        EXPECT_EQ(app.call("browser_passkey_answer", args, "prompt-1").error, prefix + text) << args;
    // The choice is valid here, but the call comes from no window, so there is no label to look a
    // question up by.
    EXPECT_EQ(app.call("browser_passkey_answer", R"({"choice":"new"})", std::nullopt).error,
              "current webview is not a WebviewWindow");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(creating.finished());
    EXPECT_TRUE(window_open(app, "prompt-1"));
    // The same question still takes a valid choice, which shows that the refused calls removed
    // nothing.
    app.call("browser_passkey_answer", R"({"choice":"new"})", "prompt-1");
    EXPECT_EQ(creating.answer.get(), "new");
}

TEST(PasskeyQuestion, AnSshPromptIsNotAnsweredByIt)
{
    AppFixture app;
    // Put into the map by hand, with no window and no asker. Declining needs no ready time, so the
    // kind is the only thing that can keep this entry from being taken.
    app.state().prompts.value.emplace("prompt-9", PendingPrompt{9, PromptKind::Ssh, nullptr, std::nullopt});
    EXPECT_EQ(app.call("browser_passkey_answer", "{}", "prompt-9").json, "null");
    EXPECT_EQ(app.state().prompts.value.count("prompt-9"), 1u);
}

TEST(PasskeyQuestion, ATimeOutTheClientGoingOrALockDeclineAndCloseTheWindow)
{
    AppFixture app;
    {
        Creating creating(app, 30000);
        ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
        // The page's time-out and five seconds more.
        app.clock.advance(34900ms);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(creating.finished());
        // Completes 34,900 + 100 = 35,000 ms, which is the 30,000 given to the page plus 5,000.
        app.clock.advance(100ms);
        EXPECT_EQ(creating.answer.get(), "declined");
        EXPECT_FALSE(window_open(app, "prompt-1"));
    }
    {
        Creating creating(app);
        ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-2"); }));
        // The clock stands still in this block, so the flag alone ends the wait.
        creating.cancelled = true;
        EXPECT_EQ(creating.answer.get(), "declined");
        EXPECT_FALSE(window_open(app, "prompt-2"));
    }
    {
        Creating creating(app);
        ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-3"); }));
        // The lock empties the reply slot; the asker finds its channel closed and reports a
        // decline.
        lock_vault(app.app, app.state());
        ASSERT_EQ(creating.answer.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(creating.answer.get(), "declined");
        EXPECT_FALSE(window_open(app, "prompt-3"));
    }
    // Checked once after all three endings: none may leave a sender in the slot or an entry in the
    // map.
    EXPECT_FALSE(app.state().prompt_reply.value.has_value());
    EXPECT_TRUE(app.state().prompts.value.empty());
}

TEST(PasskeyQuestion, AWindowThatCannotOpenDeclines)
{
    AppFixture app;
    // Set before the asker exists, because its thread may create the window at once.
    app.shell.fail_next("create_window", "no display");
    Creating creating(app);
    // The decline comes from the failed opening itself; nobody answers and the clock does not
    // move.
    EXPECT_EQ(creating.answer.get(), "declined");
    EXPECT_TRUE(app.state().prompts.value.empty());
}

TEST(PasskeyQuestion, WaitsBehindAnotherQuestionAndWithdrawsUnshownWhenItsClientGoes)
{
    AppFixture app;
    Creating first(app);
    ASSERT_TRUE(eventually([&] { return window_open(app, "prompt-1"); }));
    SigningIn second(app);
    // Four slices in which the second asker tries the gate and must not open a window.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(app.shell.calls_named("create_window").size(), 1u);
    second.cancelled = true;
    EXPECT_EQ(second.answer.get(), std::nullopt);
    EXPECT_EQ(app.shell.calls_named("create_window").size(), 1u);
    // It closed the window of the id it took and never showed, which found none.
    bool closed_unshown = false;
    for (const auto& call : app.shell.calls_named("close_window"))
        closed_unshown = closed_unshown || call.args.at(0) == "prompt-2";
    EXPECT_TRUE(closed_unshown);
    // Closing the unshown prompt-2 must not touch the first question's window.
    EXPECT_TRUE(window_open(app, "prompt-1"));
    app.call("browser_passkey_answer", "{}", "prompt-1");
    EXPECT_EQ(first.answer.get(), "declined");
}

}  // namespace
}  // namespace tarnwick::app
