/*
 * Drives vault_open, vault_status and vault_lock through the fixture's call with JSON arguments
 * and checks both the answer and what each command leaves behind: the saved config, events, sync
 * notices, windows and clipboard. VaultApp supplies two databases on disk, and a test usually
 * picks a path before opening it, since vault_open refuses a path that is neither picked nor
 * remembered in the config. A successful open remembers the path, while a lock forgets the picks,
 * so several tests open, lock and open again to tell the two apart.
 */
#include "commands/vault_commands.hpp"

#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "config/config.hpp"
#include "support/app_fixture.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "vault/open/key_source.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::AppFixture;
using testing::CallResult;
using tarnwick::testing::small_database;
using tarnwick::testing::test_password;
using tarnwick::testing::write_database;

// The application with two small databases on disk and a recorder of the sync notices.
struct VaultApp : AppFixture {
    // The members are initialised before this body runs, so first and second already hold their
    // paths here. The directory has to exist before the databases are written into it.
    VaultApp()
    {
        std::filesystem::create_directories(dir / "db");
        write_database(first, small_database("First"));
        write_database(second, small_database("Second"));
        // The callback keeps a pointer to this object, so a VaultApp has to stay where it was
        // built.
        state().local_change_notice = [this](const std::filesystem::path& p) { notices.push_back(p); };
    }

    // Without a key file the key_file field is left out of the arguments and not sent as null.
    CallResult open(const std::filesystem::path& path, std::string_view password = test_password,
                    std::optional<std::filesystem::path> key_file = std::nullopt)
    {
        ordered_json args = {{"path", system::path_text(path)}, {"password", password}};
        if (key_file)
            args["key_file"] = system::path_text(*key_file);
        return call("vault_open", args.dump());
    }
    // Records the path the way a choice in the file dialog would, which is what lets a later open
    // of an unknown file through.
    void pick(const std::filesystem::path& path) { remember_picked_path(state(), path); }
    // Reads the file on disk and not the state, so a test sees what was really saved.
    config::Config saved_config() const { return MUST(config::Config::load(config_path())); }
    ordered_json status() { return ordered_json::parse(call("vault_status").json); }

    std::filesystem::path first = dir / "db" / "First.kdbx";
    std::filesystem::path second = dir / "db" / "Second.kdbx";
    std::vector<std::filesystem::path> notices;
};

// The answer is compared as text, and ordered_json keeps the order of insertion, so the fields
// here must stand in the same order as in the command's answer.
std::string status_json(const std::filesystem::path& path, std::string_view name)
{
    return ordered_json{{"open", true}, {"name", name}, {"path", system::path_text(path)}, {"is_kdbx3", false},
                        {"recycle_bin", true}}
        .dump();
}

TEST(VaultCommands, StatusWithNothingOpenSaysSo)
{
    VaultApp app;
    const CallResult result = app.call("vault_status");
    ASSERT_TRUE(result.ok);
    // A closed vault reports the same five fields as an open one, with null for the name and path,
    // so the page need not handle missing fields.
    EXPECT_EQ(result.json, R"({"open":false,"name":null,"path":null,"is_kdbx3":false,"recycle_bin":false})");
}

// The file exists and the password is right, so the refusal can come from the path alone.
TEST(VaultCommands, APathNeitherKnownNorPickedNeedsTheDialog)
{
    VaultApp app;
    const CallResult result = app.open(app.first);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "choose the file in the dialog");
    EXPECT_FALSE(app.status()["open"].get<bool>());
}

TEST(VaultCommands, OpeningAPickedFileInstallsRemembersAndAnnounces)
{
    VaultApp app;
    // The subscription comes before the open so that the event of the open falls within it.
    auto events = app.state().lock_events.subscribe();
    app.pick(app.first);
    const CallResult result = app.open(app.first);
    ASSERT_TRUE(result.ok) << result.error;
    // Doubled braces print as single ones in fmt. The status goes in as raw JSON, so it is nested
    // as an object and not as a quoted string.
    EXPECT_EQ(result.json, fmt::format(R"({{"status":{},"offer_unlock":true}})", status_json(app.first, "First")));
    EXPECT_EQ(app.call("vault_status").json, status_json(app.first, "First"));

    const config::Config saved = app.saved_config();
    ASSERT_EQ(saved.database.size(), 1u);
    EXPECT_EQ(saved.database[0].path, app.first);
    EXPECT_EQ(saved.database[0].key_file, std::nullopt);
    EXPECT_TRUE(saved.database[0].last_opened.has_value());
    EXPECT_TRUE(saved.database[0].password_checked.has_value());
    // The config in memory and the one on disk must agree after the open, or a later save from
    // memory would undo what was written.
    EXPECT_EQ(app.state().config.value, saved);
    EXPECT_EQ(app.notices, std::vector<std::filesystem::path>{app.first});
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Unlocked);
    // An empty receive proves that one open sends one event and no more.
    EXPECT_FALSE(events.try_recv().has_value());
    EXPECT_TRUE(app.state().quick_unlock.opened_this_run.value.contains(app.first));
}

TEST(VaultCommands, RefusedOpensNameTheirCauseAndLeaveTheOpenVault)
{
    VaultApp app;
    app.pick(app.first);
    ASSERT_TRUE(app.open(app.first).ok);
    app.pick(app.second);
    const std::filesystem::path missing_key = app.dir / "missing.key";
    // The missing key file is picked too, so the open gets past the path check and fails on
    // reading the key file.
    app.pick(missing_key);
    const std::filesystem::path link = app.dir / "db" / "link.kdbx";
    std::filesystem::create_symlink(app.second, link);
    // The link itself is picked, so its refusal comes from being a link and not from being
    // unknown.
    app.pick(link);
    struct Case {
        CallResult result;
        std::string text;
    };
    // The elements of a braced list are evaluated in order, so all five opens have run before the
    // loop looks at the first result. An empty text stands for an error that starts with "key
    // file: ", whose rest is not compared.
    const Case cases[] = {
        {app.open(app.second, "wrong"), "wrong password or key file"},
        {app.open(app.second, ""), "a password or a key file is required"},
        {app.open(app.second, test_password, missing_key), ""},
        {app.open(link), fmt::format("this path is a link to {}; open that file instead", system::path_text(app.second))},
        {app.open(app.dir / "db" / "Third.kdbx"), "choose the file in the dialog"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.ok);
        if (c.text.empty())
            EXPECT_TRUE(c.result.error.starts_with("key file: ")) << c.result.error;
        else
            EXPECT_EQ(c.result.error, c.text);
    }
    // After five refusals the first vault is still open, and the config still holds its single
    // entry: a failed open must not remember its path.
    EXPECT_EQ(app.call("vault_status").json, status_json(app.first, "First"));
    EXPECT_EQ(app.saved_config().database.size(), 1u);
}

TEST(VaultCommands, ASecondOpenReplacesTheFirstWithoutALockAndGoesToTheFront)
{
    VaultApp app;
    auto events = app.state().lock_events.subscribe();
    app.pick(app.first);
    app.pick(app.second);
    ASSERT_TRUE(app.open(app.first).ok);
    ASSERT_TRUE(app.open(app.second).ok);
    EXPECT_EQ(app.call("vault_status").json, status_json(app.second, "Second"));
    const config::Config saved = app.saved_config();
    ASSERT_EQ(saved.database.size(), 2u);
    // The latest open moves to the front: after First and then Second the list reads Second,
    // First.
    EXPECT_EQ(saved.database[0].path, app.second);
    EXPECT_EQ(saved.database[1].path, app.first);
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Unlocked);
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Unlocked);
    // Two Unlocked events and no emit: the replaced vault goes away without the page being told of
    // a lock.
    EXPECT_TRUE(app.shell.calls_named("emit").empty());
    // Picked paths survive a replacement: only a lock clears them.
    EXPECT_TRUE(app.state().picked_paths.value.contains(app.first));
}

TEST(VaultCommands, LockDropsTheVaultAnnouncesItAndForgetsPickedFiles)
{
    VaultApp app;
    auto events = app.state().lock_events.subscribe();
    app.pick(app.first);
    app.pick(app.second);
    ASSERT_TRUE(app.open(app.first).ok);
    (void)events.try_recv();
    const CallResult result = app.call("vault_lock");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.json, "null");
    EXPECT_FALSE(app.status()["open"].get<bool>());
    // The page is told through an emit and the rest of the program through lock_events, so the
    // lock is checked on both channels.
    const auto emitted = app.shell.calls_named("emit");
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].args, (std::vector<std::string>{"vault-locked", "null"}));
    // The Unlocked event of the open was taken off before the lock, so the next one in line has to
    // be Locked.
    EXPECT_EQ(MUST(events.try_recv()), VaultEvent::Locked);
    // Remembered now, the first opens again without a dialog; the second was only picked.
    EXPECT_TRUE(app.open(app.first).ok);
    EXPECT_EQ(app.open(app.second).error, "choose the file in the dialog");
}

// A lock with no vault open still has to clean up. The test sets up a picked path, a waiting
// prompt reply, a pending prompt and three windows, and expects the cleanup without an event or an
// emit.
TEST(VaultCommands, LockWithNothingOpenClearsButAnnouncesNothing)
{
    VaultApp app;
    auto events = app.state().lock_events.subscribe();
    app.pick(app.first);
    // The test keeps the receiving end, so it can see what a caller waiting for the prompt would
    // get.
    auto [sender, receiver] = runtime::oneshot<PromptAnswer>();
    app.state().prompt_reply.value = PromptReply{.id = 7, .answer = std::move(sender)};
    app.state().prompts.value["prompt-3"] = PendingPrompt{.id = 3};
    app.shell.add_window("prompt-3");
    app.shell.add_window("generator");
    app.shell.add_window("preferences");
    const CallResult result = app.call("vault_lock");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.json, "null");
    EXPECT_TRUE(app.shell.calls_named("emit").empty());
    EXPECT_FALSE(events.try_recv().has_value());
    EXPECT_TRUE(app.state().picked_paths.value.empty());
    EXPECT_FALSE(app.state().prompt_reply.value.has_value());
    EXPECT_TRUE(app.state().prompts.value.empty());
    // The waiting side must receive an answer, or it could not go on after the lock. The lock
    // sends the Pairing alternative.
    const auto answer = receiver.blocking_recv();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(std::holds_alternative<PromptAnswer::Pairing>(answer->value));
    // The prompt and generator windows are closed; the preferences window stays open across a
    // lock.
    EXPECT_EQ(app.shell.windows(), std::set<std::string>{"preferences"});
}

TEST(VaultCommands, LockClearsTheClipboardOnlyWhileItHoldsOurCopy)
{
    // First the clipboard still holds the recorded secret and is emptied, then it holds other
    // text, which must survive. The record is dropped in both runs.
    for (const bool still_ours : {true, false}) {
        SCOPED_TRACE(still_ours);
        VaultApp app;
        app.state().clipboard.value = ClipboardRecord{kdbxmill::SecretText("s3cret")};
        app.shell.set_clipboard(still_ours ? "s3cret" : "something else");
        ASSERT_TRUE(app.call("vault_lock").ok);
        EXPECT_EQ(app.shell.clipboard(), still_ours ? "" : "something else");
        EXPECT_FALSE(app.state().clipboard.value.has_value());
    }
}

TEST(VaultCommands, KeyFilesAreTheRememberedOneOrPickedOnes)
{
    VaultApp app;
    const std::filesystem::path key = app.dir / "db" / "First.key";
    const std::filesystem::path other_key = app.dir / "db" / "Other.key";
    for (const auto& [path, text] : {std::pair{key, "key bytes"}, std::pair{other_key, "other bytes"}})
        std::ofstream(path) << text;
    // Rewrites First.kdbx so that it needs the password and the key file together.
    write_database(app.first, small_database("First"),
                   MUST(vault::make_database_key(test_password, vault::KeyFileSource::path(key))));
    app.pick(app.first);
    // The database is picked but its key file is not, and the key file goes through a path check
    // of its own.
    EXPECT_EQ(app.open(app.first, test_password, key).error, "choose the file in the dialog");
    app.pick(key);
    ASSERT_TRUE(app.open(app.first, test_password, key).ok);
    EXPECT_EQ(app.saved_config().database[0].key_file, key);
    ASSERT_TRUE(app.call("vault_lock").ok);
    // The remembered key file needs no dialog after the lock; another one does.
    EXPECT_TRUE(app.open(app.first, test_password, key).ok);
    EXPECT_EQ(app.open(app.first, test_password, other_key).error, "choose the file in the dialog");
    app.pick(other_key);
    // With the other key file picked the path check passes, so this time the refusal comes from
    // the wrong key.
    EXPECT_EQ(app.open(app.first, test_password, other_key).error, "wrong password or key file");
    // Opening without one forgets it.
    write_database(app.first, small_database("First"));
    // The path is still remembered, and the file now has a password alone. A successful open
    // without a key file replaces the remembered one with none.
    ASSERT_TRUE(app.open(app.first).ok);
    EXPECT_EQ(app.saved_config().database[0].key_file, std::nullopt);
}

// A choice already stored in the config, yes or no, means that the open offers nothing. With no
// choice stored the offer is made, as in the test of the picked file above.
TEST(VaultCommands, RememberedQuickUnlockChoiceDecidesTheOffer)
{
    for (const std::optional<bool> choice : {std::optional<bool>(true), std::optional<bool>(false)}) {
        VaultApp app;
        // The entry also makes the path a remembered one, which is why this test opens the file
        // without a pick.
        app.state().config.value.database.push_back(config::DatabaseEntry{.path = app.first, .quick_unlock = choice});
        MUST(app.state().config.value.save(app.config_path()));
        const CallResult result = app.open(app.first);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(ordered_json::parse(result.json)["offer_unlock"].get<bool>());
        // The stored choice is carried out as well: with true the open leaves a key in the quick
        // unlock store, with false it leaves none.
        EXPECT_EQ(app.state().quick_unlock.store->has_key(app.first), *choice);
    }
}

}  // namespace
}  // namespace tarnwick::app
