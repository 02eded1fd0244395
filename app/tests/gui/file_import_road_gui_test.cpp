// The real program under Xvfb on the real page: a database written by keepassxc-cli is opened, a
// 1Password export is imported through the settings' import modal (the native file chooser
// answered by the page driver), and keepassxc-cli then lists what the import wrote: the file
// attached to the entry of the same title, and the new group's entry with its attachment.

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "support/export_fixture.hpp"
#include "support/gui_session.hpp"
#include "support/page_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarnwick::testing::ExportFile;

// Each test drives a spawned program through two folders: one serves as its home, the other
// carries script and answer files to the page driver inside it. The fixture first writes a
// database, an export and a config naming the database, then spawns the program, which finds all
// of this through environment variables. The test works the page step by step and afterwards reads
// the database file through keepassxc-cli, so what it checks is what reached the disk and not what
// the page claims.
constexpr std::string_view database_password = "correct horse 7";
const std::vector<std::string> cli_env = {"QT_QPA_PLATFORM=offscreen"};

// The password goes in as one line on standard input, which suits commands that unlock an existing
// database; creating one asks for it twice, so make_database calls run_process itself.
kdbxmill::testing::ProcessResult cli(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "keepassxc-cli");
    return kdbxmill::testing::run_process(arguments, std::string(database_password) + "\n", cli_env);
}

class FileImportRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here returns before anything is spawned; TearDown still runs, finds program at -1
        // and stops nothing.
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        // These variables must be set before the spawn below, since the program looks them up in
        // its own environment.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        // Without a non-empty value here the program installs no page driver, and the scripts
        // would lie in the folder unanswered.
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        make_database();
        make_export();
        config::Config config;
        config.database.push_back(config::DatabaseEntry{.path = database});
        // The path has to lie under the XDG_CONFIG_HOME set above, so that the program starts with
        // peer.kdbx as its database.
        ASSERT_TRUE(config.save(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").has_value());
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    void make_database()
    {
        const std::string password(database_password);
        // Standard input holds the password twice, once to set it and once to repeat it.
        auto made = kdbxmill::testing::run_process({"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", database.string()},
                                                   password + "\n" + password + "\n", cli_env);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        auto added = kdbxmill::testing::run_process({"keepassxc-cli", "add", "-q", "-u", "alice", database.string(), "Bank"},
                                                    password + "\n", cli_env);
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    // "Bank" names the database's entry; "Passport" names none and becomes a new entry.
    void make_export()
    {
        const std::vector<ExportFile> bank = {{"d1", "statement.pdf", "statement bytes"}};
        const std::vector<ExportFile> passport = {{"d2", "passport scan.png", "passport bytes"}};
        nlohmann::json items = nlohmann::json::array(
            {tarnwick::testing::export_item("Bank", bank),
             tarnwick::testing::export_item("Passport", passport,
                                            {{"loginFields", nlohmann::json::array({{{"designation", "username"},
                                                                                     {"value", "traveller"}}})}})});
        // The export needs the contents of both items' files, so this list joins them:
        // statement.pdf, then passport scan.png.
        std::vector<ExportFile> files = bank;
        files.insert(files.end(), passport.begin(), passport.end());
        tarnwick::testing::write_export(export_file, items, files);
    }

    bool page_shows(std::string_view body, const nlohmann::json& expected, std::chrono::seconds timeout = 20s,
                    std::string_view window = "main")
    {
        return driver.shows(body, expected, timeout, window);
    }

    testing::GuiSession session;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    // Built from scripts.path(), so it must stay declared after scripts; database and export_file
    // depend on home in the same way.
    testing::PageClient driver{scripts.path()};
    fs::path database = home.path() / "peer.kdbx";
    fs::path export_file = home.path() / "1PasswordExport.1pux";
    // Above zero only while there is a process for TearDown to stop.
    pid_t program = -1;
};

// The page steps build on each other, so each is an ASSERT that ends the test at the first one to
// fail; TearDown then stops the program.
TEST_F(FileImportRoad, AnExportThroughTheImportModalReachesThePeersFile)
{
    ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "peer.kdbx", 45s));
    ASSERT_EQ(driver.run("return fill('#password', " + testing::js(database_password) +
                         ") && click('button[type=submit]');"),
              true);
    // One script both dismisses a question that has a "No" button, if one is up, and counts the
    // entries; the expected 1 is "Bank", the only entry added.
    ASSERT_TRUE(page_shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                           "if (no) no.click();"
                           "return document.querySelectorAll('.entry-list li[role=option]').length;",
                           1, 30s));

    // Settings (the preferences window), then the 1Password import; the chooser is answered with
    // the export.
    ASSERT_EQ(driver.run("return click('header button', 'Settings');"), true);
    // Queued before the click that opens the chooser: the page driver leaves the request in the
    // folder until a chooser is visible.
    const std::string chooser = driver.answer_next_file_chooser(export_file);
    // The preferences window may still be opening; the page driver holds a script back until its
    // window exists and has a web view.
    ASSERT_TRUE(page_shows("return click('button', 'Import attachments from 1Password');", true, 60s, "preferences"));
    // The answer comes only after the chooser reports the export as its selected file and has been
    // accepted, so the import has its file from here on.
    const std::optional<nlohmann::json> filters = driver.file_chooser_answered(chooser);
    ASSERT_TRUE(filters.has_value()) << "no file chooser was shown";
    EXPECT_EQ(*filters, nlohmann::json::array({"1Password export"}));
    ASSERT_TRUE(page_shows("const top = [...document.querySelectorAll('.modal')].at(-1);"
                           "return top ? top.querySelector('h2').textContent : null;",
                           "Import attachments from 1Password", 20s, "preferences"));
    ASSERT_TRUE(page_shows("const top = [...document.querySelectorAll('.modal')].at(-1);"
                           "const save = [...top.querySelectorAll('button')].find((b) => b.textContent === 'Save');"
                           "if (!save) return false; save.click(); return true;",
                           true, 20s, "preferences"));
    // Of the two exported files, statement.pdf is the one attached to an existing entry; Passport
    // counts as the entry made, and its own file does not raise the first number.
    ASSERT_TRUE(page_shows("const top = [...document.querySelectorAll('.modal')].at(-1);"
                           "return top.innerText.includes('1 file attached, 1 entry made, 0 already here.');",
                           true, 30s, "preferences"));

    // keepassxc-cli reads what the import wrote.
    const auto exported = [&](const std::string& entry, const std::string& name) {
        const fs::path out = home.path() / "exported";
        // Both calls export to the same path, so a leftover from the first could otherwise pass
        // for the second's result.
        fs::remove(out);
        const auto run = cli({"attachment-export", "-q", database.string(), entry, name, out.string()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return tarnwick::testing::read_text(out);
    };
    EXPECT_EQ(exported("Bank", "statement.pdf"), "statement bytes");
    const auto listed = cli({"ls", "-R", "-f", "-q", database.string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::string group;
    // The group's name goes on after this prefix with text the test doesn't know, so it is cut
    // from the listing up to the next slash: "Imported from 1Password X/Passport" gives "Imported
    // from 1Password X". Stepping at by one moves the search past the match just found, and the
    // last match wins.
    for (std::size_t at = 0; (at = listed.out.find("Imported from 1Password ", at)) != std::string::npos; ++at)
        group = listed.out.substr(at, listed.out.find('/', at) - at);
    ASSERT_FALSE(group.empty()) << listed.out;
    EXPECT_NE(listed.out.find(group + "/Passport"), std::string::npos) << listed.out;
    EXPECT_EQ(exported(group + "/Passport", "passport scan.png"), "passport bytes");
    const auto user = cli({"show", "-q", "-a", "UserName", database.string(), group + "/Passport"});
    // The name comes from the loginFields item designated "username" in the export; the command
    // ends its output with a newline.
    EXPECT_EQ(user.out, "traveller\n");

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    // The process has been waited for, so TearDown must not signal its old id.
    program = -1;
}

}  // namespace
}  // namespace tarnwick::app
