// create_database through the dispatcher on real files: the name check, the databases folder,
// the numbering, the key file and its save dialog, and what a failure leaves behind. The key
// derivation is made light here; the peer test makes one with the real settings.
#include "commands/create_database.hpp"

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"
#include "system/path_text.hpp"
#include "vault/open/key_source.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tarnwick::testing::read_text;
using testing::AppFixture;
using testing::CallResult;

// Also a marker: the first test compares the stored settings with this value as a whole, which
// shows that the database was made with the settings from the services.
const kdbxmill::Argon2KdfConfig light_kdf{kdbxmill::Argon2KdfConfig::Variant::ID, 64 * 1024, 1, 1, 0x13};

struct CreateApp : AppFixture {
    // Set before a test can create anything, so no database in this file is made with the slower
    // settings.
    CreateApp() { app.services().new_database_kdf = light_kdf; }

    // The fixture does not create this folder. Its absence after a refusal therefore shows that
    // the command stopped before making it.
    fs::path databases() const { return dir / "data" / "databases"; }

    // The arguments go through the JSON library because some names hold control characters that
    // must be escaped. key_file just says whether one is wanted; where it goes is the answer to
    // the save dialog.
    CallResult create(std::string_view name, std::string_view password = "pw", bool key_file = false)
    {
        const ordered_json args = {{"name", name}, {"password", password}, {"key_file", key_file}};
        return call("create_database", args.dump());
    }

    // The database file opened with the password and, if given, the key file.
    std::optional<vault::OpenVault> open(const fs::path& file, std::string_view password,
                                         const std::optional<fs::path>& key_file = std::nullopt)
    {
        // Opens the file from disk and apart from the app's state, so it proves what was written.
        // A key that cannot be made and a file that does not open both give nullopt, so an empty
        // result does not tell which step failed.
        auto key = vault::make_database_key(
            password, key_file ? vault::KeyFileSource::path(*key_file) : vault::KeyFileSource::none());
        if (!key)
            return std::nullopt;
        auto opened = vault::OpenVault::open(file, std::move(*key));
        if (!opened)
            return std::nullopt;
        return std::move(*opened);
    }
};

TEST(CreateDatabase, TheNameIsTrimmedOfSpacesAndItsExtensionAndNamesFileDatabaseAndRoot)
{
    CreateApp app;
    // The spaces go first, which leaves Work.KDBX, then the extension goes whatever its case,
    // which leaves Work. The file gets the lower-case extension back.
    const CallResult created = app.create(" Work.KDBX ");
    ASSERT_TRUE(created.ok) << created.error;
    const fs::path file = app.databases() / "Work.kdbx";
    // The path is printed by the JSON library so that it is quoted and escaped as in the answer.
    EXPECT_EQ(created.json,
              fmt::format(R"({{"status":{{"open":true,"name":"Work","path":{},"is_kdbx3":false,"recycle_bin":true}},)"
                          R"("offer_unlock":true}})",
                          ordered_json(system::path_text(file)).dump()));
    // The mask keeps the permission bits and drops the rest of the mode. Folder and file are open
    // to their owner and to nobody else.
    EXPECT_EQ(tarnwick::testing::mode_of(app.databases()) & 0777, 0700u);
    EXPECT_EQ(tarnwick::testing::mode_of(file) & 0777, 0600u);

    const auto opened = app.open(file, "pw");
    ASSERT_TRUE(opened);
    const kdbxmill::Database& db = opened->database();
    EXPECT_EQ(db.meta.database_name, "Work");
    EXPECT_EQ(db.root_group()->name, "Work");
    EXPECT_EQ(db.meta.recycle_bin_enabled, true);
    EXPECT_TRUE(db.entries.empty());
    EXPECT_EQ(db.config.kdf, kdbxmill::KdfConfig(light_kdf));
    EXPECT_EQ(db.config.outer_cipher, kdbxmill::OuterCipherConfig::ChaCha20);

    // The new database is the open vault and the front of the remembered list, without a key file.
    EXPECT_EQ(app.call("vault_status").json, ordered_json::parse(created.json)["status"].dump());
    // A reference to the shared copy, taken after the create call, so it shows the entry which
    // that call added.
    const config::Config& config = app.state().config.value;
    ASSERT_FALSE(config.database.empty());
    EXPECT_EQ(config.database.front().path, file);
    EXPECT_FALSE(config.database.front().key_file);
    // Without a wish for a key file no save dialog may appear.
    EXPECT_TRUE(app.shell.file_dialogs().empty());
}

TEST(CreateDatabase, ANameTakenInTheFolderGetsTheNextFreeNumber)
{
    CreateApp app;
    // All three are made in one app with the same name, so each round finds the files of the
    // rounds before. Numbering starts at 2, because the plain name counts as the first.
    for (const std::string_view expected : {"Work.kdbx", "Work 2.kdbx", "Work 3.kdbx"}) {
        const CallResult created = app.create("Work");
        ASSERT_TRUE(created.ok) << created.error;
        EXPECT_NE(created.json.find(system::path_text(app.databases() / expected)), std::string::npos)
            << created.json;
    }
    // Work and Work 3 are left. The search starts from the lowest number again and finds 2 free,
    // instead of going on from the highest one to 4.
    fs::remove(app.databases() / "Work 2.kdbx");
    ASSERT_TRUE(app.create("Work").ok);
    EXPECT_TRUE(fs::exists(app.databases() / "Work 2.kdbx")) << "a freed number is taken again";
    EXPECT_FALSE(fs::exists(app.databases() / "Work 4.kdbx"));
}

TEST(CreateDatabase, RefusalsWriteNothing)
{
    struct Case {
        std::string name, password;
        std::string error;
    };
    // A bare .kdbx is stripped to nothing before the leading dot is looked at, so it counts as
    // empty. The 101 letters are over the length limit. In the name with the control character the
    // z ends the hex escape; a hex digit there would be read as part of it.
    const std::vector<Case> cases = {
        {"  ", "pw", "that name cannot be a database's: it is empty"},
        {".kdbx", "pw", "that name cannot be a database's: it is empty"},
        {std::string(101, 'n'), "pw", "that name cannot be a database's: it is too long"},
        {".hidden", "pw", "that name cannot be a database's: it starts with a dot"},
        {"a/b", "pw", "that name cannot be a database's: it has a character a file name cannot"},
        {"a:b", "pw", "that name cannot be a database's: it has a character a file name cannot"},
        {std::string("a\x01z"), "pw", "that name cannot be a database's: it has a character a file name cannot"},
        {"Fine", "", "a password is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app per case, so a folder or an open vault left by one case cannot hide or cause a
        // failure in the next.
        CreateApp app;
        const CallResult result = app.create(c.name, c.password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        // Not even the folder exists, so the name and, without a key file, the password are
        // checked before anything is made on disk.
        EXPECT_FALSE(fs::exists(app.databases()));
        EXPECT_EQ(app.call("vault_status").json.find(R"("open":true)"), std::string::npos);
        EXPECT_TRUE(app.state().config.value.database.empty());
    }
}

TEST(CreateDatabase, TheKeyFileIsSavedAwayFromTheDatabaseAndOpensItWithThePassword)
{
    CreateApp app;
    fs::create_directories(app.dir / "keys");
    const fs::path key = app.dir / "keys" / "Work.keyx";
    // The answer has to be queued before the command runs, since the command asks for the path
    // while it works.
    app.shell.answer_next_file_dialog(key);
    const CallResult created = app.create("Work", "pw", true);
    ASSERT_TRUE(created.ok) << created.error;

    ASSERT_EQ(app.shell.file_dialogs().size(), 1u);
    // Compared as a whole, so the mode, the title and the suggested name all count. The suggestion
    // is the database's name with the key file's extension.
    EXPECT_EQ(app.shell.file_dialogs()[0], (FileDialog{.mode = FileDialog::Mode::Save,
                                                       .title = "Save the key file, away from the database",
                                                       .suggested_name = "Work.keyx"}));
    EXPECT_EQ(tarnwick::testing::mode_of(key) & 0777, 0600u);

    // Twelve lines, 230 bytes, the hash attribute the first four bytes of the data's digest.
    const std::string text = read_text(key);
    EXPECT_EQ(text.size(), 230u);
    // Group 1 is the hash and groups 2 to 9 are the data. regex_match needs the whole text to fit,
    // the last line break included. A data line is 3 tabs, 32 digits, 3 spaces and a line break,
    // so 39 bytes.
    const std::regex form("<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n<KeyFile>\n\t<Meta>\n"
                          "\t\t<Version>2.0</Version>\n\t</Meta>\n\t<Key>\n\t\t<Data Hash=\"([0-9A-F]{8})\">\n"
                          "\t\t\t([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n"
                          "\t\t\t([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})\n"
                          "\t\t</Data>\n\t</Key>\n</KeyFile>\n");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
    std::string data_hex;
    // Joins the eight groups of eight digits into 64 digits and skips group 1, which is the hash
    // and not part of the data.
    for (std::size_t i = 2; i <= 9; ++i)
        data_hex += parts[i].str();
    std::vector<std::uint8_t> data;
    // Two digits make one byte, so 64 digits give 32 bytes. The digest is taken over these bytes,
    // not over the hex text.
    for (std::size_t i = 0; i < data_hex.size(); i += 2)
        data.push_back(static_cast<std::uint8_t>(std::stoul(data_hex.substr(i, 2), nullptr, 16)));
    const kdbxmill::SecretKey32 digest = vault::secret_sha256(data);
    // Four bytes as upper-case hex with leading zeros kept, so always eight digits like the
    // attribute.
    EXPECT_EQ(parts[1].str(), fmt::format("{:02X}{:02X}{:02X}{:02X}", digest.data()[0], digest.data()[1],
                                          digest.data()[2], digest.data()[3]));

    const fs::path file = app.databases() / "Work.kdbx";
    // The file opens with both parts and not with one of them, so the key file really is part of
    // the key and not just saved beside the database.
    EXPECT_TRUE(app.open(file, "pw", key));
    EXPECT_FALSE(app.open(file, "pw")) << "the password alone does not open it";
    ASSERT_FALSE(app.state().config.value.database.empty());
    EXPECT_EQ(app.state().config.value.database.front().key_file, key);
}

TEST(CreateDatabase, TwoKeyFilesAreNeverTheSame)
{
    CreateApp app;
    // Two databases with the same password, so a difference between the files cannot come from the
    // password.
    app.shell.answer_next_file_dialog(app.dir / "a.keyx");
    ASSERT_TRUE(app.create("A", "pw", true).ok);
    app.shell.answer_next_file_dialog(app.dir / "b.keyx");
    ASSERT_TRUE(app.create("B", "pw", true).ok);
    EXPECT_NE(read_text(app.dir / "a.keyx"), read_text(app.dir / "b.keyx"));
}

TEST(CreateDatabase, TheKeyFileDialogsRefusalsAndCancelLeaveNoDatabase)
{
    struct Case {
        std::string_view what;
        // Runs before the command and may prepare folders or files in that case's own app, so its
        // result depends on the app it is given.
        std::function<std::optional<fs::path>(CreateApp&)> chosen;  // the dialog's answer, set up
        bool ok;
        // Left empty for a case that ends well. Calling an empty std::function throws, so the loop
        // asks for the text just when a refusal is expected.
        std::function<std::string(CreateApp&)> error;
    };
    const std::string away = "Keep the key file away from the database: choose another folder than the app's own.";
    const std::vector<Case> cases = {
        {"cancelled", [](CreateApp&) { return std::nullopt; }, true, {}},
        {"the databases folder",
         [](CreateApp& a) { return std::optional(a.databases() / "Work.keyx"); }, false,
         [&](CreateApp&) { return away; }},
        {"the databases folder through a link",
         [](CreateApp& a) {
             // The folder has to exist first so that the link leads somewhere. The path through
             // the link does not mention the databases folder, so a comparison of the texts would
             // let it pass; the place it leads to is what counts.
             fs::create_directories(a.databases());
             fs::create_directory_symlink(a.databases(), a.dir / "link");
             return std::optional(a.dir / "link" / "Work.keyx");
         },
         false, [&](CreateApp&) { return away; }},
        {"an existing file",
         [](CreateApp& a) {
             tarnwick::testing::write_file(a.dir / "taken.keyx", "mine");
             return std::optional(a.dir / "taken.keyx");
         },
         false,
         [](CreateApp& a) {
             // 17 is the Linux error number for a file that exists already, so the text comes from
             // the failed creation of the file.
             return fmt::format("{}: File exists (os error 17)", system::path_text(a.dir / "taken.keyx"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        CreateApp app;
        app.shell.answer_next_file_dialog(c.chosen(app));
        const CallResult result = app.create("Work", "pw", true);
        // Cancelling is no error: the command succeeds and answers null. In every case neither a
        // database nor a key file may be in the databases folder afterwards.
        EXPECT_EQ(result.ok, c.ok);
        if (c.ok)
            EXPECT_EQ(result.json, "null");
        else
            EXPECT_EQ(result.error, c.error(app));
        EXPECT_FALSE(fs::exists(app.databases() / "Work.kdbx"));
        EXPECT_FALSE(fs::exists(app.databases() / "Work.keyx"));
        EXPECT_TRUE(app.state().config.value.database.empty());
    }
    // The apps of the loop are gone by now, so this sets up the case again to look at the file's
    // content, which the loop does not check.
    CreateApp app;
    tarnwick::testing::write_file(app.dir / "taken.keyx", "mine");
    app.shell.answer_next_file_dialog(app.dir / "taken.keyx");
    EXPECT_FALSE(app.create("Work", "pw", true).ok);
    EXPECT_EQ(read_text(app.dir / "taken.keyx"), "mine") << "an existing file is never replaced";
}

TEST(CreateDatabase, AnEmptyPasswordIsRefusedAfterTheKeyFileIsSavedWhichStays)
{
    CreateApp app;
    const fs::path key = app.dir / "Work.keyx";
    app.shell.answer_next_file_dialog(key);
    // With a key file wanted, the dialog and the saving come before the password check. That is
    // the reverse of what the refusals above see without one, where an empty password leaves
    // nothing on disk.
    const CallResult result = app.create("Work", "", true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "a password is required");
    EXPECT_EQ(app.shell.file_dialogs().size(), 1u);
    // The full length of a key file, so it was written completely and not removed when the command
    // failed afterwards.
    EXPECT_EQ(fs::file_size(key), 230u);
    EXPECT_FALSE(fs::exists(app.databases() / "Work.kdbx"));
}

TEST(CreateDatabase, AFolderThatCannotBeMadeFailsWithTheSystemsText)
{
    CreateApp app;
    fs::create_directories(app.dir / "data");
    // The parent is a real folder and just the last part is an ordinary file, so making the
    // databases folder is the step that fails.
    tarnwick::testing::write_file(app.databases(), "a file where the folder goes");
    const CallResult result = app.create("Work");
    EXPECT_FALSE(result.ok);
    // rfind with position 0 looks at the start of the text alone, so more may follow. 20 is the
    // Linux error number for a path part that is not a folder.
    EXPECT_EQ(result.error.rfind("Not a directory (os error 20)", 0), 0u) << result.error;
    EXPECT_TRUE(app.state().config.value.database.empty());
}

}  // namespace
}  // namespace tarnwick::app
