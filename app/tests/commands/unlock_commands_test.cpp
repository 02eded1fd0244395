#include "commands/unlock_commands.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::CallResult;
using testing::OpenVaultApp;

// A database opened with its password, with quick unlock switched on for it.
struct QuickApp : OpenVaultApp {
    QuickApp() : OpenVaultApp(tarnwick::testing::small_database("First")) {}

    std::string path_args() const { return ordered_json{{"path", system::path_text(database())}}.dump(); }
    std::string set_args(bool on) const { return ordered_json{{"path", system::path_text(database())}, {"on", on}}.dump(); }
    // The cause defaults to the owner asking. Tests pass another one to try the program's own
    // request or a refused value.
    std::string unlock_args(std::string_view cause = "owner") const
    {
        return ordered_json{{"path", system::path_text(database())}, {"cause", cause}}.dump();
    }
    std::string state_name() { return ordered_json::parse(answer("unlock_state", path_args()))["state"]; }
    ordered_json unlock(std::string_view cause = "owner") { return ordered_json::parse(answer("unlock_with_key", unlock_args(cause))); }
    // The order matters: unlock_set(true) is refused once the database is locked, so the choice
    // has to come first.
    void switch_on_and_lock()
    {
        EXPECT_EQ(answer("unlock_set", set_args(true)), "null");
        EXPECT_EQ(answer("vault_lock"), "null");
    }
    bool vault_open()
    {
        // Reads the vault under its mutex, as it is state shared with the commands.
        const std::lock_guard lock(state().vault.mutex);
        return state().vault.vault.has_value();
    }
    std::optional<bool> saved_choice() const
    {
        // Loads the config from disk, so it proves the choice was saved. An empty result means no
        // choice was made, which is different from a stored false.
        const config::Config saved = MUST(config::Config::load(config_path()));
        const config::DatabaseEntry* entry = saved.entry(database());
        return entry ? entry->quick_unlock : std::nullopt;
    }
};

ordered_json failed(std::string_view message)
{
    return {{"outcome", "failed"}, {"message", message}};
}

// Walks through the states: not_offered, then ready with a key, needs_password once the key is
// forgotten, and declined after switching off. Forgetting twice is no error.
TEST(UnlockCommands, AChoiceMadeWhileOpenMakesTheDatabaseReady)
{
    QuickApp app;
    EXPECT_EQ(app.state_name(), "not_offered");
    EXPECT_EQ(app.answer("unlock_set", app.set_args(true)), "null");
    EXPECT_EQ(app.saved_choice(), true);
    EXPECT_EQ(app.state_name(), "ready");
    EXPECT_EQ(app.answer("unlock_forget", app.path_args()), "null");
    EXPECT_EQ(app.state_name(), "needs_password");
    EXPECT_EQ(app.answer("unlock_forget", app.path_args()), "null");
    EXPECT_EQ(app.answer("unlock_set", app.set_args(false)), "null");
    EXPECT_EQ(app.saved_choice(), false);
    EXPECT_EQ(app.state_name(), "declined");
}

TEST(UnlockCommands, SwitchingOnNeedsTheDatabaseOpen)
{
    QuickApp app;
    ASSERT_EQ(app.answer("vault_lock"), "null");
    const CallResult refused = app.call("unlock_set", app.set_args(true));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "the database is locked");
    EXPECT_EQ(app.saved_choice(), std::nullopt);
}

// Asking for the state must not move the activity time, or an interface that polls it would keep
// the vault from looking idle. Forgetting the key is an act and does move it.
TEST(UnlockCommands, OnlyReadingTheStateIsNoActivity)
{
    QuickApp app;
    const auto before = app.state().last_activity.value;
    app.clock.advance(std::chrono::seconds(5));
    app.answer("unlock_state", app.path_args());
    EXPECT_EQ(app.state().last_activity.value, before);
    app.answer("unlock_forget", app.path_args());
    EXPECT_EQ(app.state().last_activity.value, app.clock.monotonic());
}

TEST(UnlockCommands, TheStoredKeyOpensTheDatabaseAgainAfterThePrompt)
{
    QuickApp app;
    app.switch_on_and_lock();
    // Kept as text before the clock moves, so a fresh stamp would differ from it.
    const std::string checked = *MUST(config::Config::load(app.config_path())).entry(app.database())->password_checked;
    // Subscribed after the lock, so the first event received is the unlock and not the lock before
    // it.
    auto events = app.state().lock_events.subscribe();
    app.clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(app.unlock(), ordered_json({{"outcome", "unlocked"}}));
    EXPECT_TRUE(app.vault_open());
    EXPECT_EQ(app.prompt->confirm_count(), 1);
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Unlocked);
    // A quick unlock is no entry of the master password.
    EXPECT_EQ(*MUST(config::Config::load(app.config_path())).entry(app.database())->password_checked, checked);
    // The program's request asks the same prompt: the memory store can always prompt.
    ASSERT_EQ(app.answer("vault_lock"), "null");
    EXPECT_EQ(app.unlock("program"), ordered_json({{"outcome", "unlocked"}}));
}

TEST(UnlockCommands, AHiddenWindowCancelsAtOnceButCountsAsActivity)
{
    QuickApp app;
    app.switch_on_and_lock();
    app.shell.add_window("main");
    // Each pair hides the window in one way only: minimized though visible, then not visible
    // though not minimized. Either one is enough to cancel.
    for (const auto& [minimized, visible] : {std::pair{true, true}, std::pair{false, false}}) {
        app.shell.set_window_look("main", minimized, visible);
        app.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(app.unlock(), ordered_json({{"outcome", "cancelled"}}));
        // The clock moved by a second before the call, so equality here means that this very
        // request was counted.
        EXPECT_EQ(app.state().last_activity.value, app.clock.monotonic());
    }
    EXPECT_EQ(app.prompt->confirm_count(), 0);
    EXPECT_FALSE(app.vault_open());
}

TEST(UnlockCommands, ADatabaseThatIsNotReadyGetsNoPrompt)
{
    QuickApp app;
    EXPECT_EQ(app.answer("vault_lock"), "null");
    EXPECT_EQ(app.unlock(), failed("the stored key cannot open this database now"));
    // With a reason set the prompt is unavailable as well, but the missing key still gives the
    // same text and no prompt is shown.
    app.prompt->set_reason("no polkit");
    EXPECT_EQ(app.unlock(), failed("the stored key cannot open this database now"));
    EXPECT_EQ(app.prompt->confirm_count(), 0);
}

TEST(UnlockCommands, ThePromptsAnswersBecomeOutcomes)
{
    struct Case {
        UnlockError error;
        ordered_json outcome;
    };
    const Case cases[] = {
        {UnlockError::cancelled(), {{"outcome", "cancelled"}}},
        {UnlockError::failed("the system did not allow the unlock"), failed("the system did not allow the unlock")},
        {UnlockError::unavailable("polkit is not installed"), failed("polkit is not installed")},
    };
    // No answer of the prompt may cost the user the stored key. A cancelled or failed prompt says
    // nothing about whether the key still fits, so has_key is checked in each case.
    for (const Case& c : cases) {
        QuickApp app;
        app.switch_on_and_lock();
        app.prompt->answer_next(kdbxmill::fail(c.error));
        EXPECT_EQ(app.unlock(), c.outcome);
        EXPECT_FALSE(app.vault_open());
        EXPECT_TRUE(app.state().quick_unlock.store->has_key(app.database()));
    }
}

TEST(UnlockCommands, AKeyForgottenDuringThePromptIsCleared)
{
    QuickApp app;
    app.switch_on_and_lock();
    // Removes the key while the prompt is open, so the command finds it gone after a successful
    // confirmation. The outcome is key_cleared with password_changed false, because the file was
    // not the cause.
    app.prompt->during_next_confirm([&] { (void)app.state().quick_unlock.store->forget(app.database()); });
    EXPECT_EQ(app.unlock(), ordered_json({{"outcome", "key_cleared"}, {"password_changed", false}}));
}

TEST(UnlockCommands, AFileReKeyedElsewhereClearsTheKey)
{
    QuickApp app;
    app.switch_on_and_lock();
    // Replaces the file with one under another password, so the stored key no longer opens it. The
    // key is dropped, and password_changed true tells this apart from a key that was merely gone.
    tarnwick::testing::write_database(app.database(), tarnwick::testing::small_database("First"),
                                      tarnwick::testing::new_test_password);
    EXPECT_EQ(app.unlock(), ordered_json({{"outcome", "key_cleared"}, {"password_changed", true}}));
    EXPECT_FALSE(app.vault_open());
    EXPECT_EQ(app.state_name(), "needs_password");
}

// A missing file is no proof that the key is wrong, and the file may come back, so the key has to
// stay.
TEST(UnlockCommands, ARemovedFileFailsAndKeepsTheKey)
{
    QuickApp app;
    app.switch_on_and_lock();
    std::filesystem::remove(app.database());
    const ordered_json outcome = app.unlock();
    EXPECT_EQ(outcome["outcome"], "failed");
    EXPECT_FALSE(outcome["message"].get<std::string>().empty());
    EXPECT_TRUE(app.state().quick_unlock.store->has_key(app.database()));
}

// The refusal comes from reading the arguments, so it needs neither a stored key nor a locked
// database.
TEST(UnlockCommands, TheCauseIsOwnerOrProgram)
{
    QuickApp app;
    const CallResult refused = app.call("unlock_with_key", app.unlock_args("user"));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("unknown variant `user`, expected `owner` or `program`"), std::string::npos)
        << refused.error;
}

TEST(UnlockPromptTitle, IsUnlockAndTheStem)
{
    // Only the last extension goes, so "archive.2024.kdbx" keeps ".2024", and ".kdbx" counts as a
    // name without one. "/" and ".." leave no name at all. The invalid byte ff becomes U+FFFD, the
    // bytes ef bf bd, so the title stays valid UTF-8.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {"/d/work.kdbx", "Unlock work"}, {"/d/archive.2024.kdbx", "Unlock archive.2024"},
        {"/d/.kdbx", "Unlock .kdbx"},    {"/d/notes", "Unlock notes"},
        {"/", "Unlock "},                {"/d/..", "Unlock "},
        {"/d/caf\xff.kdbx", "Unlock caf\xef\xbf\xbd"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(unlock_prompt_title(path), title) << path;
}

TEST(StorageNotes, StartEmptyAndAnUnlistedFileIsRefused)
{
    QuickApp app;
    EXPECT_EQ(app.answer("storage_status"), R"({"problem":null,"key_file_originals":[]})");
    // The request asks for a deletion, but only listed files are accepted. Without that check the
    // command could delete any path it was sent.
    const CallResult refused = app.call("key_file_answer_original", R"({"path":"/d/a.key","delete":true})");
    EXPECT_EQ(refused.error, "that file is not a key file stored in the keychain");
}

TEST(StorageNotes, AnAnswerSettlesTheFirstListing)
{
    QuickApp app;
    const std::filesystem::path kept = app.dir / "kept.key";
    const std::filesystem::path gone = app.dir / "gone.key";
    std::ofstream(kept) << "k";
    std::ofstream(gone) << "g";
    // kept is listed twice on purpose: one answer removes its first listing and leaves {gone,
    // kept}, so the second still waits for its own.
    app.state().storage.value.key_file_originals = {kept, gone, kept};
    const auto answer = [&](const std::filesystem::path& path, bool remove) {
        return app.call("key_file_answer_original",
                        ordered_json{{"path", system::path_text(path)}, {"delete", remove}}.dump());
    };
    EXPECT_TRUE(answer(kept, false).ok);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(app.state().storage.value.key_file_originals, (std::vector<std::filesystem::path>{gone, kept}));
    EXPECT_TRUE(answer(gone, true).ok);
    EXPECT_FALSE(std::filesystem::exists(gone));
    // Listed again although the file no longer exists, to reach the case of a deletion with
    // nothing left to delete.
    app.state().storage.value.key_file_originals.push_back(gone);
    EXPECT_TRUE(answer(gone, true).ok);  // already gone counts as deleted
    EXPECT_EQ(app.answer("storage_status"),
              ordered_json({{"problem", nullptr}, {"key_file_originals", {system::path_text(kept)}}}).dump());
}

TEST(StorageNotes, AFileThatCannotBeDeletedKeepsItsNote)
{
    QuickApp app;
    const std::filesystem::path folder = app.dir / "folder.key";
    // A folder with something inside cannot be removed as a file, which makes the deletion fail
    // without any change to permissions.
    std::filesystem::create_directories(folder / "inside");
    app.state().storage.value.key_file_originals = {folder};
    const CallResult refused = app.call("key_file_answer_original",
                                        ordered_json{{"path", system::path_text(folder)}, {"delete", true}}.dump());
    EXPECT_EQ(refused.error, system::path_text(folder) + ": Is a directory");
    // The note stays, so the question can be answered again once the cause is gone.
    EXPECT_EQ(app.state().storage.value.key_file_originals.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::app
