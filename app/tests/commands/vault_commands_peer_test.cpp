// keepassxc-cli opens what the vault commands wrote: a database made by create_database with its
// real key derivation, with and without its key file, and one whose password change_password
// changed, with the new password only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "support/open_vault_app.hpp"
#include "support/process.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::AppFixture;
using testing::CallResult;

// Each test has our command write a file and then judges it by the exit code of the other program,
// so a format error shared by our own writer and reader would still show up here.
class KeePassXcOpensOurFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so db_info can count on the program
        // being present.
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
    }

    // `keepassxc-cli db-info`, the password on standard input.
    static kdbxmill::testing::ProcessResult db_info(const fs::path& file, std::string_view password,
                                                    const std::optional<fs::path>& key_file = std::nullopt)
    {
        // The database file comes last, after the options. With a key file the command reads:
        // keepassxc-cli db-info -q -k Keyed.keyx Keyed.kdbx.
        std::vector<std::string> argv = {"keepassxc-cli", "db-info", "-q"};
        if (key_file)
            argv.insert(argv.end(), {"-k", key_file->string()});
        argv.push_back(file.string());
        // The newline ends the password line that the program reads from standard input. The
        // offscreen platform lets Qt start on a machine without a display.
        return kdbxmill::testing::run_process(argv, std::string(password) + "\n", {"QT_QPA_PLATFORM=offscreen"});
    }
};

TEST_F(KeePassXcOpensOurFiles, ANewDatabaseWithTheRealSettingsWithAndWithoutItsKeyFile)
{
    AppFixture app;
    const CallResult plain =
        app.call("create_database", ordered_json{{"name", "Plain"}, {"password", "pw"}, {"key_file", false}}.dump());
    ASSERT_TRUE(plain.ok) << plain.error;
    // The command is given a name and no path, so the test relies on the file landing under
    // data/databases with the name plus .kdbx.
    const fs::path plain_file = app.dir / "data" / "databases" / "Plain.kdbx";
    const auto info = db_info(plain_file, "pw");
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Plain"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ChaCha20"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Argon2id"), std::string::npos) << info.out;
    // A wrong password has to fail, or the exit code 0 above would say nothing about the key.
    EXPECT_NE(db_info(plain_file, "wrong").exit_code, 0);

    const fs::path key = app.dir / "Keyed.keyx";
    // The answer must be queued before the call, because create_database with key_file true asks
    // for the place of the key file while it runs.
    app.shell.answer_next_file_dialog(key);
    const CallResult keyed =
        app.call("create_database", ordered_json{{"name", "Keyed"}, {"password", "pw"}, {"key_file", true}}.dump());
    ASSERT_TRUE(keyed.ok) << keyed.error;
    const fs::path keyed_file = app.dir / "data" / "databases" / "Keyed.kdbx";
    const auto with_key = db_info(keyed_file, "pw", key);
    EXPECT_EQ(with_key.exit_code, 0) << with_key.err;
    // Success with the key file alone would not show that it is part of the key; this second run
    // without it does.
    EXPECT_NE(db_info(keyed_file, "pw").exit_code, 0) << "the password alone does not open it";
}

TEST_F(KeePassXcOpensOurFiles, AChangedPasswordOpensTheFileAndTheOldOneNoLonger)
{
    testing::OpenVaultApp app(tarnwick::testing::small_database("First"));
    const ordered_json args = {{"path", system::path_text(app.database())},
                               {"old", tarnwick::testing::test_password},
                               {"new", tarnwick::testing::new_test_password}};
    const CallResult changed = app.call("change_password", args.dump());
    ASSERT_TRUE(changed.ok) << changed.error;
    const auto info = db_info(app.database(), tarnwick::testing::new_test_password);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    // The file must have been encrypted anew under the new password, so the old one gets a failing
    // exit code.
    EXPECT_NE(db_info(app.database(), tarnwick::testing::test_password).exit_code, 0);
}

}  // namespace
}  // namespace tarnwick::app
