/*
 * Runs the routines that open and lock a vault on a whole app fixture, then checks what they leave
 * in the state, in the shell's recorded calls and in the configuration on disk. A vault gets in
 * through install_vault alone or through after_password_open, which also stamps the configuration
 * and deals with quick unlock. lock_vault takes it out again and announces that twice, as an
 * "emit" call to the shell and as an event to subscribers of lock_events. The clock moves only
 * when a test advances it, so stamps can be compared exactly.
 */
#include "unlock/vault_lifecycle.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "support/vault_files.hpp"
#include "store/time_text.hpp"
#include "system/path_text.hpp"
#include "unlock/unlock_key.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

struct LifecycleApp : AppFixture {
    // The path member has its value before this body runs, as its initializer needs only the
    // base's dir.
    LifecycleApp() { tarnwick::testing::write_database(path, tarnwick::testing::small_database("First")); }

    // Opens the file afresh and leaves the state alone: the vault counts as open only once the
    // caller hands it to install_vault or after_password_open.
    vault::OpenVault opened() const { return MUST(vault::OpenVault::open(path, tarnwick::testing::password_key())); }
    bool open()
    {
        const std::lock_guard lock(state().vault.mutex);
        return state().vault.vault.has_value();
    }

    std::filesystem::path path = dir / "Vault.kdbx";
};

TEST(LockRoutine, ClearsEverythingOfTheUnlockedPeriodWhetherOrNotAVaultWasOpen)
{
    // With no vault open the clearing must be just as complete; only the announcements fall away.
    for (const bool was_open : {true, false}) {
        SCOPED_TRACE(was_open);
        LifecycleApp app;
        if (was_open)
            (void)install_vault(app.state(), app.opened(), app.path, std::nullopt);
        // Subscribed before the lock, so that an event sent by it is there for try_recv.
        auto events = app.state().lock_events.subscribe();
        const ssh::Approval remembered{ssh::ApprovalSubject{ssh::ApprovalSubject::Process{42}}, "1234", ssh::Bytes{1, 2, 3}};
        // Read before the insert, which needs it; the lock has to raise it by exactly one besides
        // dropping the approval.
        const std::uint64_t generation = app.state().ssh_approvals->generation();
        app.state().ssh_approvals->insert(remembered, generation);
        ASSERT_TRUE(app.state().ssh_approvals->contains(remembered));
        app.state().file_import.value = StagedFileImport{};
        app.state().credential_import.value.staged = StagedCredentialImport{};
        // The record and the shell's clipboard carry the same text, as after copying a password;
        // the lock must leave the clipboard empty.
        app.state().clipboard.value = ClipboardRecord{kdbxmill::SecretText("s3cret")};
        app.shell.set_clipboard("s3cret");
        app.shell.add_window("main");
        // Any window besides main is to be closed by the lock, not prompts alone.
        app.shell.add_window("generator");
        lock_vault(app.app, app.state());
        EXPECT_FALSE(app.open());
        EXPECT_FALSE(app.state().ssh_approvals->contains(remembered));
        EXPECT_EQ(app.state().ssh_approvals->generation(), generation + 1);
        EXPECT_FALSE(app.state().file_import.value.has_value());
        EXPECT_FALSE(app.state().credential_import.value.staged.has_value());
        EXPECT_EQ(app.shell.clipboard(), "");
        EXPECT_EQ(app.shell.windows(), std::set<std::string>{"main"});
        EXPECT_EQ(app.shell.calls_named("emit").size(), was_open ? 1u : 0u);
        EXPECT_EQ(events.try_recv().has_value(), was_open);
        // A password typed into the open screen in vain lives in the pages as much as a revealed one.
        EXPECT_EQ(app.shell.calls_named("renew_pages").size(), 1u);
        // The quick-unlock keys and this run's openings stay: they exist to open a locked vault.
    }
}

TEST(LockRoutine, ThePagesAreRenewedOnceTheVaultAndThePromptsAreGone)
{
    LifecycleApp app;
    (void)install_vault(app.state(), app.opened(), app.path, std::nullopt);
    // The pending prompt and its window share the label prompt-7; the lock has to find the window
    // to close it.
    app.state().prompts.value.emplace("prompt-7", PendingPrompt{.id = 7});
    app.shell.add_window("main");
    app.shell.add_window("prompt-7");
    app.shell.clear_calls();
    lock_vault(app.app, app.state());
    std::vector<std::string> steps;
    // The lock may make other shell calls too; only the order of these three matters here.
    for (const testing::ShellCall& call : app.shell.calls())
        if (call.name == "close_window" || call.name == "emit" || call.name == "renew_pages")
            steps.push_back(call.name);
    // A page loaded before the vault went would draw it again in the new process; a prompt
    // window still there would be loaded again only to close.
    EXPECT_EQ(steps, (std::vector<std::string>{"close_window", "emit", "renew_pages"}));
}

TEST(LockRoutine, ConcurrentLocksAnnounceOneLock)
{
    LifecycleApp app;
    (void)install_vault(app.state(), app.opened(), app.path, std::nullopt);
    auto events = app.state().lock_events.subscribe();
    std::vector<std::thread> lockers;
    // All four threads may reach the lock at once, but just one of them can take the vault out.
    // The others find nothing open and must stay silent, so there is one emit and one event.
    for (int i = 0; i < 4; ++i)
        lockers.emplace_back([&] { lock_vault(app.app, app.state()); });
    for (std::thread& locker : lockers)
        locker.join();
    EXPECT_EQ(app.shell.calls_named("emit"), (std::vector<testing::ShellCall>{{"emit", {"vault-locked", "null"}}}));
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Locked);
    EXPECT_FALSE(events.try_recv().has_value());
}

TEST(LockRoutine, ALockKeepsQuickUnlock)
{
    LifecycleApp app;
    app.state().config.value.database.push_back({.path = app.path, .quick_unlock = true});
    MUST(app.state().config.value.save(app.config_path()));
    const Opened opened = after_password_open(app.state(), app.opened(), app.path, std::nullopt);
    // The choice is already made in the entry, so there is nothing left to ask; the key is stored
    // right away instead.
    EXPECT_FALSE(opened.offer_unlock);
    lock_vault(app.app, app.state());
    // A stored key and a path counted as opened in this run are both needed for quick unlock, so a
    // lock may take neither.
    EXPECT_TRUE(app.state().quick_unlock.store->has_key(app.path));
    EXPECT_TRUE(app.state().quick_unlock.opened_this_run.value.contains(app.path));
}

TEST(AfterPasswordOpen, AnUnusablePromptOffersNothingAndStoresNothing)
{
    // Without a choice a usable prompt would lead to an offer, and with true to a stored key. The
    // unusable prompt stops both, yet the opening with the password is still counted for this run.
    for (const std::optional<bool> choice : {std::optional<bool>(), std::optional<bool>(true)}) {
        LifecycleApp app;
        app.prompt->set_reason("no polkit");
        app.state().config.value.database.push_back({.path = app.path, .quick_unlock = choice});
        const Opened opened = after_password_open(app.state(), app.opened(), app.path, std::nullopt);
        EXPECT_FALSE(opened.offer_unlock);
        EXPECT_FALSE(app.state().quick_unlock.store->has_key(app.path));
        EXPECT_TRUE(app.state().quick_unlock.opened_this_run.value.contains(app.path));
    }
}

TEST(AfterPasswordOpen, StampsThePasswordCheckOfARememberedDatabase)
{
    LifecycleApp app;
    // The entry has no choice about quick unlock yet, which is why the offer is expected below.
    app.state().config.value.database.push_back({.path = app.path});
    MUST(app.state().config.value.save(app.config_path()));
    const Opened opened = after_password_open(app.state(), app.opened(), app.path, std::nullopt);
    EXPECT_TRUE(opened.offer_unlock);
    // Loaded from the file again, so the stamps are known to be saved and not just set in memory.
    const config::Config saved = MUST(config::Config::load(app.config_path()));
    // entry gives a pointer; an absent entry has to end the test here, before the lines below
    // follow it.
    ASSERT_NE(saved.entry(app.path), nullptr);
    EXPECT_EQ(saved.entry(app.path)->password_checked, store::backup_timestamp(app.clock));
    EXPECT_EQ(saved.entry(app.path)->last_opened, store::backup_timestamp(app.clock));
}

TEST(AfterPasswordOpen, AnUnwritableConfigurationStillOpensWithOneLinePerRoutine)
{
    LifecycleApp app;
    // The configuration's folder is a file: neither the lock nor the save can be made.
    std::ofstream(app.dir / "config") << "not a folder";
    // Set in memory only; it must still reach the opened vault, as the last line checks, though
    // nothing can be saved.
    app.state().config.value.settings.backups_to_keep = 3;
    ::testing::internal::CaptureStderr();
    const Opened opened = after_password_open(app.state(), app.opened(), app.path, std::nullopt);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(app.open());
    EXPECT_FALSE(opened.offer_unlock);
    const std::string prefix = "could not save config: " + system::path_text(app.config_path()) + ": ";
    std::istringstream lines(errors);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(line.starts_with(prefix)) << line;
    // Two saves fail and each prints a single line that names the configuration's path; the vault
    // is open all the same.
    EXPECT_EQ(count, 2);
    // app.open() takes this mutex itself, so it must not be called from here to the end of the
    // scope.
    const std::lock_guard lock(app.state().vault.mutex);
    EXPECT_EQ(app.state().vault.vault->backups_to_keep(), 3u);
}

TEST(StoreUnlockKey, KeepsTheOpenVaultsNewKeyAndStampsTheCheck)
{
    LifecycleApp app;
    // Both entries ask for quick unlock, so the only thing that sets them apart is which database
    // is open.
    app.state().config.value.database.push_back({.path = app.path, .quick_unlock = true});
    app.state().config.value.database.push_back({.path = app.dir / "Other.kdbx", .quick_unlock = true});
    MUST(app.state().config.value.save(app.config_path()));
    (void)install_vault(app.state(), app.opened(), app.path, std::nullopt);
    const std::string before = store::backup_timestamp(app.clock);
    // Moves on by a minute so that a new stamp cannot equal one made at the time of the install.
    app.clock.advance(std::chrono::seconds(60));
    // Another database than the open one: nothing at all.
    store_unlock_key(app.state(), app.dir / "Other.kdbx");
    const config::Config untouched = MUST(config::Config::load(app.config_path()));
    EXPECT_EQ(untouched.entry(app.dir / "Other.kdbx")->password_checked, std::nullopt);
    EXPECT_FALSE(app.state().quick_unlock.store->has_key(app.dir / "Other.kdbx"));
    // The spelling with "." in the middle still means the open database; the key and the stamp go
    // to the entry under its plain path.
    store_unlock_key(app.state(), app.dir / "." / "Vault.kdbx");
    const config::Config saved = MUST(config::Config::load(app.config_path()));
    EXPECT_EQ(saved.entry(app.path)->password_checked, store::backup_timestamp(app.clock));
    EXPECT_NE(saved.entry(app.path)->password_checked, before);
    EXPECT_TRUE(app.state().quick_unlock.store->has_key(app.path));
    EXPECT_TRUE(app.state().quick_unlock.opened_this_run.value.contains(app.path));
}

}  // namespace
}  // namespace tarnwick::app
