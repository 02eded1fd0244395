/*
 * Reads a daemon's TOML configuration into an import plan and checks the plan or the exact error
 * text. Each test has a temporary directory as its home, and the text must be written to the
 * configuration path before plan() reads it, while refusal() writes it first by itself. Reading
 * has three outcomes: an error, success without a plan when there is no file, and success with a
 * plan. The remaining tests cover the helpers for home expansion, default names, the unit file and
 * the daemon's paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "import/daemon/daemon_setup.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::imports {
namespace {

namespace fs = std::filesystem;

class DaemonSetupTest : public ::testing::Test {
protected:
    fs::path home() const { return dir.path(); }
    fs::path config_file() const { return home() / ".config/tarnwick/config.toml"; }

    // The temporary home starts without the configuration directory, so it is created first.
    // Calling this again in the same test replaces the earlier text.
    void write_config(std::string_view text)
    {
        fs::create_directories(config_file().parent_path());
        testing::write_file(config_file(), text);
    }

    ImportPlan plan(const config::Config& config = {})
    {
        auto read = read_daemon_config(config_file(), home(), config);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
        // The outer result tells whether reading failed and the inner one whether there was a
        // daemon at all. Both are checked before the double dereference below, and an empty plan
        // stands in when either is missing.
        EXPECT_TRUE(read && read->has_value());
        return read && *read ? std::move(**read) : ImportPlan{};
    }

    std::string refusal(std::string_view text)
    {
        write_config(text);
        auto read = read_daemon_config(config_file(), home(), {});
        EXPECT_FALSE(read.has_value());
        return read ? std::string() : read.error().message();
    }

    testing::TempDir dir;
};

TEST_F(DaemonSetupTest, NoConfigurationFileIsNoDaemon)
{
    auto read = read_daemon_config(config_file(), home(), {});
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value());
}

TEST_F(DaemonSetupTest, ConfigurationFaultsHaveTheirTexts)
{
    // The user name is checked before the databases, so this text is refused for the name although
    // its local_path is wrong too. An empty user name or one of another type counts as missing.
    EXPECT_EQ(refusal("[x]\nlocal_path = 1"), "sync config: daemon config has no username");
    EXPECT_EQ(refusal("username = \"\"\nlocal_path = \"a\"\nremote_url = \"u\""),
              "sync config: daemon config has no username");
    EXPECT_EQ(refusal("username = 5"), "sync config: daemon config has no username");
    // A single [database] table is not an array of tables, so its content is not taken as a
    // database.
    EXPECT_EQ(refusal("username = \"me\"\n[database]\nlocal_path = \"a\"\nremote_url = \"u\""),
              "sync config: daemon config has no databases");
    // One incomplete element refuses the whole configuration, even though the database before it
    // is complete.
    EXPECT_EQ(refusal("username = \"me\"\n[[database]]\nlocal_path = \"a\"\nremote_url = \"u\"\n"
                      "[[database]]\nlocal_path = \"b\""),
              "sync config: daemon database has no remote_url");
    EXPECT_EQ(refusal("username = \"me\"\nlocal_path = 3\nremote_url = \"u\""),
              "sync config: daemon database has no local_path");
    // Only the beginning is compared, because what follows is the detailed text of the parse
    // error.
    EXPECT_TRUE(refusal("username = \"me\nx").starts_with("sync config: daemon config: TOML parse error at line 1"));
    // A name with "/" or ".." could lead outside a directory once it is used in a file name, so it
    // is refused instead of being rewritten.
    EXPECT_EQ(refusal("username = \"me\"\nlocal_path = \"a\"\nremote_url = \"u\"\nname = \"../../etc/x\""),
              "sync config: daemon database name \"../../etc/x\" holds \"/\" or \"..\"");
    EXPECT_EQ(refusal("username = \"me\"\nlocal_path = \"a\"\nremote_url = \"u\"\nname = \"..\""),
              "sync config: daemon database name \"..\" holds \"/\" or \"..\"");
}

TEST_F(DaemonSetupTest, ATextThatIsNotUtf8IsAnIoError)
{
    // The byte 0xff cannot occur in UTF-8. The failure is an Io error and its message lacks the
    // "sync config: " prefix that the other faults carry.
    write_config("username = \"m\xff\"");
    auto read = read_daemon_config(config_file(), home(), {});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().tag(), sync::SyncError::Tag::Io);
    EXPECT_EQ(read.error().message(), "stream did not contain valid UTF-8");
}

TEST_F(DaemonSetupTest, DatabasesComeTopLevelFirstThenTheArrayInOrder)
{
    // The string in the array is skipped because it is not a table. An empty name is kept as it
    // is, while a missing one is taken from the file, so "~/top.kdbx" gives "top". A key_file that
    // is not a string is ignored.
    write_config(R"(username = "me"
local_path = "~/top.kdbx"
remote_url = "https://dav.example/top.kdbx"
database = [ "skipped", { local_path = "inline.kdbx", remote_url = "https://dav.example/i", name = "", key_file = true } ]
)");
    ImportPlan read = plan();
    ASSERT_EQ(read.databases.size(), 2u);
    EXPECT_EQ(read.databases[0], (ImportDatabase{"top", home() / "top.kdbx", "https://dav.example/top.kdbx", "me", std::nullopt}));
    EXPECT_EQ(read.databases[1], (ImportDatabase{"", "inline.kdbx", "https://dav.example/i", "me", std::nullopt}));

    // An empty remote_url is accepted, unlike a missing one. In the second database the number
    // given as name is ignored and "b" comes from the file, the user name of the top level wins
    // over its own, and "~other" is not expanded.
    write_config(R"(username = "me"
local_path = "/srv/a.kdbx"
remote_url = ""
[[database]]
local_path = "~other/b.kdbx"
remote_url = "u2"
username = "ignored"
name = 7
key_file = "~/keys/b.key"
[[database]]
local_path = "/home/u/My Passwords.kdbx"
remote_url = "u3"
name = "main"
)");
    read = plan();
    ASSERT_EQ(read.databases.size(), 3u);
    EXPECT_EQ(read.databases[0].remote_url, "");
    EXPECT_EQ(read.databases[1], (ImportDatabase{"b", "~other/b.kdbx", "u2", "me", home() / "keys/b.key"}));
    EXPECT_EQ(read.databases[2].name, "main");
}

TEST_F(DaemonSetupTest, HomeExpansionTakesOnlyALeadingTilde)
{
    EXPECT_EQ(expand_home("~/db/main.kdbx", "/home/u"), fs::path("/home/u/db/main.kdbx"));
    EXPECT_EQ(expand_home("~", "/home/u"), fs::path("/home/u"));
    // The extra slashes have to go before the rest is joined to the home, since appending the
    // absolute path "/x" to a std::filesystem path would replace the home.
    EXPECT_EQ(expand_home("~//x", "/home/u"), fs::path("/home/u/x"));
    EXPECT_EQ(expand_home("db.kdbx", "/home/u"), fs::path("db.kdbx"));
    EXPECT_EQ(expand_home("~other/db.kdbx", "/home/u"), fs::path("~other/db.kdbx"));
    EXPECT_EQ(expand_home("/a/~/b", "/home/u"), fs::path("/a/~/b"));
}

TEST_F(DaemonSetupTest, DefaultNamesComeFromTheFileStem)
{
    // The last extension is removed, and each character that is not allowed becomes one "-", so
    // the two bytes of a non-ASCII letter give a single dash. Names are cut at 64 characters: 63
    // letters and two such characters leave 63 letters and one dash. Where no usable stem remains,
    // as with "/" or "..", the name is "database".
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"/home/u/Vault.Main.kdbx", "Vault.Main"},
        {"/home/u/My Passwords.kdbx", "My-Passwords"},
        {"/home/u/.kdbx", ".kdbx"},
        {"/home/u/Bank_2.kdbx", "Bank_2"},
        {"/home/u/...", "database"},
        {"/", "database"},
        {"", "database"},
        {"/home/u/..", "database"},
        {"/home/u/\xc3\x84rger.kdbx", "-rger"},
        {"/home/u/bad\xff.kdbx", "bad-"},
        {"/home/u/" + std::string(100, 'a') + ".kdbx", std::string(64, 'a')},
        {"/home/u/" + std::string(63, 'a') + "\xc3\xa9\xc3\xa9.kdbx", std::string(63, 'a') + "-"},
        {"relative", "relative"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(default_database_name(path), name) << path;
}

TEST_F(DaemonSetupTest, RememberedDatabasesAreListedByPathEquality)
{
    write_config(R"(username = "me"
[[database]]
local_path = "/home/u//db.kdbx"
remote_url = "u"
[[database]]
local_path = "/home/u/other.kdbx"
remote_url = "u"
)");
    config::Config config;
    // std::filesystem treats a repeated slash as one, so this entry equals the daemon's
    // "/home/u//db.kdbx". A trailing slash adds an empty last element, so the next entry is not
    // equal to it.
    config.database.push_back(config::DatabaseEntry{.path = "/home/u/db.kdbx"});
    config.database.push_back(config::DatabaseEntry{.path = "/home/u/db.kdbx/"});
    EXPECT_EQ(plan(config).existing, (std::vector<fs::path>{"/home/u//db.kdbx"}));
}

TEST_F(DaemonSetupTest, TheUnitCountsWhenItsMetadataCanBeRead)
{
    const fs::path unit = home() / ".config/systemd/user/tarnwick.service";
    EXPECT_FALSE(daemon_unit_exists(home()));
    // This makes a directory at the unit's own path, and even that counts as existing. It also
    // creates the parent directories which the link and the file below need.
    fs::create_directories(unit);
    EXPECT_TRUE(daemon_unit_exists(home()));
    fs::remove(unit);
    // The link is followed, and since its target does not exist the unit counts as missing.
    fs::create_symlink(home() / "nowhere", unit);
    EXPECT_FALSE(daemon_unit_exists(home()));
    fs::remove(unit);
    testing::write_file(unit, "[Unit]\n");
    EXPECT_TRUE(daemon_unit_exists(home()));
}

TEST_F(DaemonSetupTest, TheHomeIsHomeElseTheUserDatabasesEntry)
{
    const char* saved = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string before = saved == nullptr ? "" : saved;
    setenv("HOME", "/tmp/elsewhere", 1);
    auto paths = daemon_paths("/sync");
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->home, fs::path("/tmp/elsewhere"));
    EXPECT_EQ(paths->config_file, fs::path("/tmp/elsewhere/.config/tarnwick/config.toml"));
    EXPECT_EQ(paths->state_dir, fs::path("/tmp/elsewhere/.local/share/tarnwick/state"));
    EXPECT_EQ(paths->sync_dir, fs::path("/sync"));
    // An empty HOME is treated like a missing one, so the home comes from the user database. Its
    // value differs between machines, so the test checks that it is not empty and not the earlier
    // one.
    setenv("HOME", "", 1);
    paths = daemon_paths("/sync");
    ASSERT_TRUE(paths.has_value());
    EXPECT_FALSE(paths->home.empty());
    EXPECT_NE(paths->home, fs::path("/tmp/elsewhere"));
    // The environment belongs to the whole process, so it is put back for later tests. An unset
    // HOME is removed again and not left as an empty string.
    if (saved != nullptr)
        setenv("HOME", before.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
}  // namespace tarnwick::imports
