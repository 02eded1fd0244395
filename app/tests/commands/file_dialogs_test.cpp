// The dialog commands through the recording shell: the dialog each one shows, the chosen path
// joining the picked paths (so that vault_open takes it), a cancelled dialog, and the key-file
// commands that always refuse.
#include "commands/file_dialogs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/config_writer.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using nlohmann::ordered_json;
using testing::AppFixture;
using testing::CallResult;

// Both database dialogs share this filter. The key file dialog is expected without one, since a
// key file may bear any name.
const FileFilter keepass{"KeePass database", {"kdbx"}};

// A fresh fixture for each row keeps the recorded dialog count at one, so no row sees the dialog
// of the row before.
TEST(FileDialogs, EachCommandShowsItsDialog)
{
    struct Case {
        std::string_view command;
        FileDialog dialog;
    };
    const Case cases[] = {
        {"pick_new_database_file",
         FileDialog{.mode = FileDialog::Mode::Save, .filters = {keepass}, .suggested_name = "passwords.kdbx"}},
        {"pick_database_file", FileDialog{.mode = FileDialog::Mode::Open, .filters = {keepass}}},
        {"pick_key_file", FileDialog{.mode = FileDialog::Mode::Open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        AppFixture app;
        // No answer has been queued, so the shell reports a cancelled dialog. That counts as
        // success with null, not as an error, and nothing may join the picked paths.
        const CallResult cancelled = app.call(c.command);
        ASSERT_TRUE(cancelled.ok) << cancelled.error;
        EXPECT_EQ(cancelled.json, "null");
        ASSERT_EQ(app.shell.file_dialogs().size(), 1u);
        // Compared as a whole value, so a wrong filter or suggested name fails as well as a wrong
        // mode.
        EXPECT_EQ(app.shell.file_dialogs()[0], c.dialog);
        EXPECT_TRUE(app.state().picked_paths.value.empty());
    }
}

// Walks the whole path of a database: refused while unpicked, picked without a key file, opened
// and thereby remembered, then picked again with its key file named.
TEST(FileDialogs, APickedDatabaseOpensAndNamesItsRememberedKeyFile)
{
    AppFixture app;
    std::filesystem::create_directories(app.dir / "db");
    const std::filesystem::path file = app.dir / "db" / "Mine.kdbx";
    tarnwick::testing::write_database(file, tarnwick::testing::small_database("Mine"));

    const ordered_json open_args = {{"path", system::path_text(file)}, {"password", tarnwick::testing::test_password}};
    // The file exists and the password is right. The refusal comes only from the path not being
    // among the picked ones.
    EXPECT_EQ(app.call("vault_open", open_args.dump()).error, "choose the file in the dialog");

    app.shell.answer_next_file_dialog(file);
    const CallResult picked = app.call("pick_database_file");
    ASSERT_TRUE(picked.ok) << picked.error;
    // The answer is compared as text, so the order of the keys counts, and ordered_json keeps them
    // as written here. The extra parentheses stop the macro from splitting the braces at their
    // commas.
    EXPECT_EQ(picked.json, (ordered_json{{"path", system::path_text(file)}, {"key_file", nullptr}}.dump()));
    const CallResult opened = app.call("vault_open", open_args.dump());
    ASSERT_TRUE(opened.ok) << opened.error;

    // Remembered now, with a key file: a second pick names it.
    const std::filesystem::path key = app.dir / "db" / "Mine.key";
    app.shell.answer_next_file_dialog(key);
    // Mine.key is never written to disk: picking a key file takes the path without needing the
    // file to exist.
    ASSERT_TRUE(app.call("pick_key_file").ok);
    // The entry at index 0 is there because vault_open remembered the database. The key file is
    // set in memory only, which is where the next pick must find it.
    app.state().config.value.database.at(0).key_file = key;
    app.shell.answer_next_file_dialog(file);
    EXPECT_EQ(app.call("pick_database_file").json,
              (ordered_json{{"path", system::path_text(file)}, {"key_file", system::path_text(key)}}.dump()));
}

TEST(FileDialogs, APathThatIsNotUtf8JoinsThePickedPathsButCannotBeAnswered)
{
    AppFixture app;
    // The byte e9 opens a three-byte sequence in UTF-8, but a dot follows it, so the name is a
    // valid Linux path and yet no valid UTF-8 text.
    const std::filesystem::path odd = app.dir / "caf\xe9.kdbx";
    app.shell.answer_next_file_dialog(odd);
    const CallResult picked = app.call("pick_new_database_file");
    EXPECT_FALSE(picked.ok);
    EXPECT_EQ(picked.error, "path contains invalid UTF-8 characters");
    // The path counts as picked even though the answer failed, so a failed reply must not be read
    // as a pick that left no trace.
    EXPECT_EQ(app.state().picked_paths.value.size(), 1u);
}

// A remembered database with a key file, and a quick-unlock key kept for it.
struct Remembered : AppFixture {
    // The member initialisers of database and key have run before this body, and dir belongs to
    // the base, so all three are ready for use here.
    Remembered()
    {
        // Goes through change_config so that the entry is both in memory and in the file, the two
        // places the tests below look at.
        const auto remembered = config::change_config(config_path(), state().config.value, [&](config::Config& c) {
            c.database.push_back(config::DatabaseEntry{.path = database, .key_file = key});
        });
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(remembered) << remembered.error().message();
        // The tests ask only whether a key is kept for this path, so the key's content does not
        // matter.
        state().quick_unlock.store->store(database, kdbxmill::SecretKey32());
    }
    CallResult clear(const std::filesystem::path& path)
    {
        return call("key_file_clear", ordered_json{{"path", system::path_text(path)}}.dump());
    }
    std::filesystem::path database = dir / "Mine.kdbx";
    std::filesystem::path key = dir / "Mine.keyx";
};

TEST(FileDialogs, KeyFileClearForgetsTheKeyFileAndTheQuickUnlockKey)
{
    Remembered app;
    const CallResult cleared = app.clear(app.database);
    ASSERT_TRUE(cleared.ok) << cleared.error;
    EXPECT_EQ(cleared.json, "null");
    // The entry itself stays and loses just its key file. The same is checked again below on the
    // configuration read back from disk.
    EXPECT_FALSE(app.state().config.value.database.at(0).key_file);
    EXPECT_FALSE(app.state().quick_unlock.store->has_key(app.database));
    const auto saved = config::Config::load(app.config_path());
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_EQ(saved->database.size(), 1u);
    EXPECT_EQ(saved->database[0].path, app.database);
    EXPECT_FALSE(saved->database[0].key_file);
}

// A refusal must leave all three places as they were: the configuration in memory, the
// quick-unlock key and the saved file.
TEST(FileDialogs, KeyFileClearRefusesADatabaseTheAppDoesNotKnow)
{
    Remembered app;
    const CallResult refused = app.clear(app.dir / "Other.kdbx");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "that path is not a database of this app");
    EXPECT_EQ(app.state().config.value.database.at(0).key_file, app.key);
    EXPECT_TRUE(app.state().quick_unlock.store->has_key(app.database));
    const auto saved = config::Config::load(app.config_path());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->database.at(0).key_file, app.key);
}

TEST(FileDialogs, KeyFileClearOverAConfigurationThatDoesNotParseWritesTheOneInMemory)
{
    Remembered app;
    // Spoils the file after the fixture has saved it, so memory holds the only good copy of the
    // entry.
    tarnwick::testing::write_file(app.config_path(), "this is [not toml");
    ASSERT_TRUE(app.clear(app.database).ok);
    const auto saved = config::Config::load(app.config_path());
    ASSERT_TRUE(saved) << saved.error().message();
    // The entry survives with its path, minus the key file: the unreadable text was replaced, not
    // merged or kept.
    ASSERT_EQ(saved->database.size(), 1u);
    EXPECT_FALSE(saved->database[0].key_file);
}

TEST(FileDialogs, KeyFileClearFailsWithTheConfigurationsPathWhenItCannotBeWritten)
{
    Remembered app;
    // A file where the configuration's folder goes: neither its lock nor the file can be made.
    std::filesystem::remove_all(app.config_path().parent_path());
    tarnwick::testing::write_file(app.config_path().parent_path(), "in the way");
    const CallResult refused = app.clear(app.database);
    EXPECT_FALSE(refused.ok);
    // Searching backwards from position 0 finds the text only at the very start, so this is a
    // prefix test. The reason after the colon is left open.
    EXPECT_EQ(refused.error.rfind(system::path_text(app.config_path()) + ": ", 0), 0u) << refused.error;
    // The key file is still there in memory, so a change that cannot be saved is not applied there
    // either.
    EXPECT_EQ(app.state().config.value.database.at(0).key_file, app.key);
}

TEST(FileDialogs, TheKeyFileAndImportCommandsAlwaysRefuse)
{
    struct Case {
        std::string_view command, args, error;
    };
    // The third row shows the order of the checks: a missing path is reported before the command
    // gets to its refusal. import_database refuses even with empty arguments, as it asks for none.
    const Case cases[] = {
        {"key_file_eject", R"({"path": "/x.kdbx"})", "key files are kept by path here"},
        {"key_file_choose", R"({"path": "/x.kdbx"})", "key files are kept by path here"},
        {"key_file_eject", "{}",
         "invalid args `path` for command `key_file_eject`: command key_file_eject missing required key path"},
        {"import_database", "{}", "databases are opened where they are here"},
    };
    for (const Case& c : cases) {
        // The arguments belong in the trace because key_file_eject appears twice in the table.
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        AppFixture app;
        const CallResult result = app.call(c.command, c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
    }
}

}  // namespace
}  // namespace tarnwick::app
