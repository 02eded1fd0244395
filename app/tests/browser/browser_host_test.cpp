// The browser host's slots other than the question: the vault under its mutex, the unlock window
// at most once between two opens, the lock routine and the report of a change; and the check that
// lets a prompt window answer its own question.
#include "browser/app_browser_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;
using testing::OpenVaultApp;

// Counts the recorded emit calls whose event and payload both match exactly; each comparison adds
// 0 or 1 to the sum.
std::size_t count_events(OpenVaultApp& app, std::string_view event, std::string_view payload)
{
    std::size_t n = 0;
    for (const auto& call : app.shell.calls_named("emit"))
        n += call.args.at(0) == event && call.args.at(1) == payload;
    return n;
}

TEST(BrowserHost, HandsTheOpenVaultOrNoneOnceUnderTheVaultMutex)
{
    OpenVaultApp app(tarnwick::testing::small_database("First"));
    AppBrowserHost host(app.app);
    std::vector<std::filesystem::path> seen;
    host.with_vault([&](vault::OpenVault* open) {
        ASSERT_NE(open, nullptr);
        EXPECT_FALSE(app.state().vault.mutex.try_lock());
        seen.push_back(open->path());
    });
    // The assertion inside the callback leaves only the callback, so the size is checked here
    // before the first element is read.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], app.database());

    host.lock_vault();
    EXPECT_EQ(count_events(app, "vault-locked", "null"), 1u);
    // Counts the calls to tell a callback that was handed null from one that was never run.
    int calls = 0;
    host.with_vault([&](vault::OpenVault* open) {
        ++calls;
        EXPECT_EQ(open, nullptr);
    });
    EXPECT_EQ(calls, 1);
}

TEST(BrowserHost, BringsTheWindowForwardOnceUntilTheNextOpen)
{
    OpenVaultApp app(tarnwick::testing::small_database("First"));
    AppBrowserHost host(app.app);
    const std::string_view program = R"({"cause":"program"})";
    // Two requests in a row must emit one event: the first raises the flag and the second finds it
    // raised.
    host.request_unlock();
    host.request_unlock();
    EXPECT_EQ(count_events(app, "window-shown", program), 1u);
    // Locking does not put the flag back; opening does.
    app.answer("vault_lock");
    host.request_unlock();
    EXPECT_EQ(count_events(app, "window-shown", program), 1u);
    const nlohmann::json args = {{"path", system::path_text(app.database())},
                                 {"password", tarnwick::testing::test_password}};
    // Opened through the command, as the page does it, because a successful open is what lets the
    // next request show the window again.
    app.answer("vault_open", args.dump());
    host.request_unlock();
    host.request_unlock();
    // One event from before the lock and one from after the open; the second request of each pair
    // adds none.
    EXPECT_EQ(count_events(app, "window-shown", program), 2u);
}

TEST(BrowserHost, AChangeTellsTheDatabasesWorkerAndThePage)
{
    OpenVaultApp app(tarnwick::testing::small_database("First"));
    std::vector<std::filesystem::path> told;
    // Stands in for the worker's notice and records which database path it was given.
    app.state().local_change_notice = [&](const std::filesystem::path& path) { told.push_back(path); };
    AppBrowserHost host(app.app);
    host.vault_changed();
    EXPECT_EQ(told, std::vector<std::filesystem::path>{app.database()});
    EXPECT_EQ(count_events(app, "vault-changed", "null"), 1u);
    // Locked: no database to tell, but the page hears of it all the same.
    app.answer("vault_lock");
    host.vault_changed();
    // The notice stays at one call while the page's event goes up to two.
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(count_events(app, "vault-changed", "null"), 2u);
}

TEST(WindowPrompt, IsTakenOnlyByItsWindowForItsKindAndApprovalsOnlyOnceSettled)
{
    // An arbitrary starting point; the times in the table are offsets from it.
    const system::Clock::Monotonic ready{std::chrono::seconds(100)};
    struct Case {
        const char* what;
        std::string_view label;
        PromptKind kind;
        bool settled_required;
        std::optional<system::Clock::Monotonic> ready_at;
        system::Clock::Monotonic now;
        bool taken;
    };
    // The pending question is the same in each row: label prompt-7, id 7, a passkey question. The
    // last two rows mark the limit: 999 ms after ready is refused and exactly one second is
    // accepted, because the check is for less than a second. Declining passes settled_required as
    // false and so needs no ready time.
    const Case cases[] = {
        {"another window", "prompt-8", PromptKind::Passkey, false, ready, ready + 5s, false},
        {"the other kind", "prompt-7", PromptKind::Ssh, false, ready, ready + 5s, false},
        {"declining before ready", "prompt-7", PromptKind::Passkey, false, std::nullopt, ready, true},
        {"approving before ready", "prompt-7", PromptKind::Passkey, true, std::nullopt, ready + 5s, false},
        {"approving within the second", "prompt-7", PromptKind::Passkey, true, ready, ready + 999ms, false},
        {"approving a second after", "prompt-7", PromptKind::Passkey, true, ready, ready + 1s, true},
    };
    for (const Case& c : cases) {
        // A fresh map for each case, since a successful take removes the entry.
        Guarded<PromptMap> prompts;
        prompts.value.emplace("prompt-7", PendingPrompt{7, PromptKind::Passkey, nullptr, c.ready_at});
        const auto taken = take_window_prompt(prompts, c.label, c.kind, c.settled_required, c.now);
        EXPECT_EQ(taken.has_value(), c.taken) << c.what;
        // A refused take must leave the question in place for a later, valid answer.
        EXPECT_EQ(prompts.value.size(), c.taken ? 0u : 1u) << c.what;
        if (taken)
            EXPECT_EQ(*taken, std::uint64_t{7}) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick::app
