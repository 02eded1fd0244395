// The SSH agent's host on the application without OpenSSH: the consent asked in a prompt window
// (which answers count, one question at a time, a cancelled wait), whether a vault is open while
// a command holds it, and the main window brought forward once between two opens.

#include "ssh/app_ssh_host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "commands/path_guards.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/vault_access.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::json;
using testing::OpenVaultApp;

// The host under test and the commands the tests call share one application, so an answer put into
// its state reaches a question the host is asking. The host is declared after the application it
// refers to and is therefore destroyed first.
class SshHostOnApp : public ::testing::Test {
protected:
    SshHostOnApp() : app(tarnwick::testing::small_database("First")), host(app.app) {}

    // Every question has the same texts and differs only in its id, which is what windows and
    // answers are matched by.
    static ssh::SshQuestion question(std::uint64_t id)
    {
        ssh::SshQuestion asked;
        asked.id = id;
        asked.title = "Deploy key";
        asked.comment = "deploy@ci";
        asked.source = "attachment id_ed25519";
        return asked;
    }
    // Asks on its own thread; the answer comes through the future.
    std::future<bool> ask(std::uint64_t id, const ssh::CancelFlag& cancel)
    {
        // launch::async is needed: a deferred call would start only at get(), and no window would
        // open for the test to answer. The closure copies the id and the flag because it can
        // outlive this function's arguments.
        return std::async(std::launch::async, [this, id, cancel] { return host.ask(question(id), cancel); });
    }
    // Waits until the question of that id is registered and its window open.
    bool registered(std::uint64_t id)
    {
        const std::string label = prompt_label(PromptKind::Ssh, id);
        for (int i = 0; i < 500; ++i) {
            // Both conditions are needed, as the tests go on to use the registration and the
            // window under the same label. The wait ends with false after about five seconds.
            if (app.state().prompts.with([&](PromptMap& prompts) { return prompts.contains(label); }) &&
                app.shell.windows().contains(label))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Counts each emitted event whatever its name, so the recorded calls have to be cleared just
    // before the step being measured.
    std::size_t shown() { return app.shell.calls_named("emit").size(); }

    OpenVaultApp app;
    AppSshHost host;
};

TEST_F(SshHostOnApp, OnlyAnAllowingSshAnswerForTheQuestionCountsAsConsent)
{
    struct Case {
        const char* what;
        std::function<void(AppState&, std::uint64_t id)> answer;
        bool allowed;
    };
    // The rows share one application, so the one that locks the vault stands last. A passkey
    // answer carries the right id but the wrong kind, and has to count as a refusal.
    const std::vector<Case> cases = {
        {"an allow", [](AppState& s, std::uint64_t id) { answer_prompt(s.prompt_reply, id, PromptAnswer{PromptAnswer::Ssh{true}}); }, true},
        {"a denial", [](AppState& s, std::uint64_t id) { answer_prompt(s.prompt_reply, id, PromptAnswer{PromptAnswer::Ssh{false}}); }, false},
        {"a passkey answer",
         [](AppState& s, std::uint64_t id) { answer_prompt(s.prompt_reply, id, PromptAnswer{PromptAnswer::Passkey{"{}"}}); },
         false},
        {"the lock routine", [this](AppState& s, std::uint64_t) { lock_vault(app.app, s); }, false},
    };
    std::uint64_t id = 10;
    for (const Case& c : cases) {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        // The id grows before each question, so the four rows ask as 11, 12, 13 and 14 and no
        // label is used twice.
        std::future<bool> asked = ask(++id, cancel);
        ASSERT_TRUE(registered(id)) << c.what;
        const std::string label = prompt_label(PromptKind::Ssh, id);
        EXPECT_TRUE(app.shell.windows().contains(label)) << c.what;
        const json shown_question = json::parse(app.call("prompt_question", "{}", label).json);
        EXPECT_EQ(shown_question["kind"], "ssh") << c.what;
        EXPECT_EQ(shown_question["question"]["id"], id) << c.what;
        EXPECT_EQ(shown_question["question"]["title"], "Deploy key") << c.what;
        c.answer(app.state(), id);
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.what;
        EXPECT_EQ(asked.get(), c.allowed) << c.what;
        EXPECT_FALSE(app.shell.windows().contains(label)) << c.what;
        // The reply slot has to be empty again after every outcome, or a finished question would
        // still occupy it when the next one is asked.
        EXPECT_FALSE(app.state().prompt_reply.with([](auto& slot) { return slot.has_value(); })) << c.what;
    }
}

TEST_F(SshHostOnApp, AnAnswerForAnotherQuestionIsDroppedAndACancelEndsTheWait)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::future<bool> asked = ask(3, cancel);
    ASSERT_TRUE(registered(3));
    // The slot belongs to question 3, so an allow for 4 must neither end the wait nor be kept for
    // later.
    answer_prompt(app.state().prompt_reply, 4, PromptAnswer{PromptAnswer::Ssh{true}});
    // A timeout is the wanted result here: the question is still open after 300 ms.
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Cancelling ends the wait without any answer, which counts as a refusal and closes the window
    // as well.
    cancel->store(true);
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(asked.get());
    EXPECT_FALSE(app.shell.windows().contains(prompt_label(PromptKind::Ssh, 3)));
}

TEST_F(SshHostOnApp, ASecondQuestionWaitsItsTurnAndGivesUpWhenCancelled)
{
    auto first_cancel = std::make_shared<std::atomic<bool>>(false);
    auto second_cancel = std::make_shared<std::atomic<bool>>(false);
    std::future<bool> first = ask(1, first_cancel);
    ASSERT_TRUE(registered(1));
    std::future<bool> second = ask(2, second_cancel);
    // The second question is blocked behind the first and has not even opened its window.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(app.shell.windows().contains(prompt_label(PromptKind::Ssh, 2)));
    const auto cancelled_at = std::chrono::steady_clock::now();
    second_cancel->store(true);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(second.get());
    // The limit shows that a waiting question watches its own flag: the first one is still
    // unanswered, so the second cannot have got its turn.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(500));
    EXPECT_FALSE(app.shell.windows().contains(prompt_label(PromptKind::Ssh, 2)));
    EXPECT_TRUE(app.shell.windows().contains(prompt_label(PromptKind::Ssh, 1)));

    // The first one is still the one asked, and its answer still reaches it.
    answer_prompt(app.state().prompt_reply, 1, PromptAnswer{PromptAnswer::Ssh{true}});
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(first.get());
}

TEST_F(SshHostOnApp, AVaultHeldByACommandCountsAsOpenAndALockedOneDoesNot)
{
    EXPECT_TRUE(host.vault_open());
    ASSERT_TRUE(host.keys());
    // While another thread holds the vault's mutex the answer comes at once, and is yes.
    const std::optional<bool> held = vault::VaultAccess(app.state().vault).read([&](const vault::OpenVault&) {
        // The get() sits inside the read on purpose. If vault_open waited for the mutex, the
        // thread holding it would be waiting here for that very call, and neither could go on.
        return std::async(std::launch::async, [&] { return host.vault_open(); }).get();
    });
    // The outer optional says whether a vault was there to read, the inner value is what the host
    // answered.
    ASSERT_TRUE(held);
    EXPECT_TRUE(*held);
    lock_vault(app.app, app.state());
    EXPECT_FALSE(host.vault_open());
    EXPECT_FALSE(host.keys());
}

TEST_F(SshHostOnApp, TheMainWindowComesForwardOnceBetweenTwoOpens)
{
    // Opening the vault in the fixture may have left calls of its own, which would spoil the
    // counts.
    app.shell.clear_calls();
    host.show_window();
    host.show_window();
    ASSERT_EQ(shown(), 1u);
    EXPECT_EQ(app.shell.calls_named("emit")[0].args,
              (std::vector<std::string>{"window-shown", R"({"cause":"program"})"}));
    EXPECT_EQ(app.shell.calls_named("show_window").size(), 1u);

    lock_vault(app.app, app.state());
    // The path is noted as picked, in place of a file dialog, before the vault is opened again
    // through the command.
    remember_picked_path(app.state(), app.database());
    const json args = {{"path", system::path_text(app.database())}, {"password", tarnwick::testing::test_password}};
    ASSERT_TRUE(app.call("vault_open", args.dump()).ok);
    // Cleared after the unlock, so that only what show_window emits is counted. The new open
    // allows one more showing, and the second call again adds nothing.
    app.shell.clear_calls();
    host.show_window();
    host.show_window();
    EXPECT_EQ(shown(), 1u);
}

}  // namespace
}  // namespace tarnwick::app
