/*
 * Exercises loading and saving the config file on a real temporary folder, first through
 * Config::load and Config::save and then through change_config. The latter takes a lock file,
 * reads the file afresh, applies a change and saves the result, and only then replaces the
 * caller's shared copy. A file that exists but does not load is first copied aside under a name
 * made from the clock's time. Failures are provoked with a fault plan or with files already in
 * place, and after each one the tests check that the file on disk and the shared copy are as they
 * were.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "config/config.hpp"
#include "config/config_writer.hpp"
#include "config/remembered_databases.hpp"
#include "support/default_config_text.hpp"
#include "support/fault_plan.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::config {
namespace {

namespace fs = std::filesystem;
using system::FileOp;
using testing::TempDir;

using testing::default_config_text;

TEST(ConfigFile, AMissingFileGivesTheDefaultsAndCreatesNothing)
{
    TempDir dir;
    // The parent folder "app" is missing too. A load must not make it, so the temporary folder
    // still has no names in it afterwards.
    EXPECT_EQ(Config::load(dir / "app/config.toml").value(), Config{});
    EXPECT_TRUE(dir.names().empty());
}

TEST(ConfigFile, SaveMakesAPrivateFolderAndFileThatLoadBack)
{
    TempDir dir;
    const fs::path path = dir / "conf/org.tarnwick.Tarnwick/config.toml";
    ASSERT_TRUE(Config{}.save(path));
    EXPECT_EQ(testing::read_text(path), default_config_text);
    EXPECT_EQ(testing::mode_of(path), 0600u);
    // Both missing levels of folder are created and both are private, not just the one that holds
    // the file.
    EXPECT_EQ(testing::mode_of(dir / "conf"), 0700u);
    EXPECT_EQ(testing::mode_of(path.parent_path()), 0700u);

    Config config;
    // The largest 64-bit values go beyond the signed range that TOML integers usually have, so
    // this shows that they are written in full and read back without loss.
    config.settings.poll_interval_secs = std::numeric_limits<std::uint64_t>::max();
    config.settings.backups_to_keep = std::numeric_limits<std::size_t>::max();
    config.database.push_back(
        DatabaseEntry{.path = "/a.kdbx", .key_file = "/a key.keyx", .last_opened = "20250301T101500.250Z"});
    ASSERT_TRUE(config.save(path));
    EXPECT_NE(testing::read_text(path).find("poll_interval_secs = 18446744073709551615\n"), std::string::npos);
    EXPECT_EQ(Config::load(path).value(), config);
}

TEST(ConfigFile, LoadFailuresAreIoOrParse)
{
    TempDir dir;
    // The byte 0xC0 can never occur in UTF-8. It stands inside a comment here, so the encoding is
    // checked for the whole text and not just for the values.
    testing::write_file(dir / "bytes.toml", "[settings]\n# \xc0\n");
    EXPECT_EQ(Config::load(dir / "bytes.toml").error().message(), "stream did not contain valid UTF-8");
    fs::create_directory(dir / "folder.toml");
    EXPECT_EQ(Config::load(dir / "folder.toml").error().message(), "Is a directory (os error 21)");
    // The value ends in the letter O, not a zero. "lock_after_secs = " takes 18 columns, so the
    // place given in the message, column 19, is where the value starts.
    testing::write_file(dir / "typo.toml", "[settings]\nlock_after_secs = 3O\n");
    const auto typo = Config::load(dir / "typo.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError::Parse>(typo.error().value));
    EXPECT_TRUE(typo.error().message().starts_with("config file: TOML parse error at line 2, column 19\n"))
        << typo.error().message();
}

TEST(ConfigFile, APathThatIsNotUtf8LeavesTheFileAsItWas)
{
    TempDir dir;
    testing::write_file(dir / "config.toml", default_config_text);
    Config config;
    // 0x80 is a continuation byte with nothing before it, so this path cannot become TOML text.
    // The save must fail before it touches the folder: the old text stays and no temporary file is
    // left beside it.
    config.database.push_back(DatabaseEntry{.path = "/home/\x80.kdbx"});
    const auto saved = config.save(dir / "config.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError::Write>(saved.error().value));
    EXPECT_EQ(saved.error().message(), "config file: path contains invalid UTF-8 characters");
    EXPECT_EQ(testing::read_text(dir / "config.toml"), default_config_text);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});
}

// The change that most ConfigWriter tests hand to change_config. It adds one entry to a list
// without that path, so its effect shows in the size of the list.
void remember(Config& config)
{
    set_database_remote(config.database, "/new.kdbx", "https://dav/new.kdbx", "u");
}

TEST(ConfigWriter, StartsFromTheFileAndReplacesTheSharedCopyAfterTheSave)
{
    TempDir dir;
    const fs::path path = dir / "config.toml";
    Config on_disk;
    on_disk.database.push_back(DatabaseEntry{.path = "/by-hand.kdbx"});
    ASSERT_TRUE(on_disk.save(path));
    Config shared;  // stale: the file was changed by another process
    ASSERT_TRUE(change_config(path, shared, remember));
    // The shared copy had no entries, so the first of the two can only come from the file and the
    // second from the change. Applied to the stale copy, the change would have given one entry and
    // lost the one on disk.
    ASSERT_EQ(shared.database.size(), 2u);
    EXPECT_EQ(shared.database[0].path, "/by-hand.kdbx");
    EXPECT_EQ(Config::load(path).value(), shared);
    // The lock file stays after the change is done; other tests count it among the names in the
    // folder too.
    EXPECT_TRUE(fs::exists(dir / "config.toml.lock-twk"));
}

TEST(ConfigWriter, TheFirstSaveMakesTheFolderOfFileAndLock)
{
    TempDir dir;
    const fs::path path = dir / "config/org.tarnwick.Tarnwick/config.toml";
    Config shared;
    ASSERT_TRUE(change_config(path, shared, remember));
    EXPECT_EQ(Config::load(path).value(), shared);
    EXPECT_EQ(testing::mode_of(path.parent_path()), 0700u);
    EXPECT_EQ(testing::mode_of(dir / "config"), 0700u);
}

TEST(ConfigWriter, AFileThatDidNotLoadIsKeptAsideBeforeTheFirstSaveOverIt)
{
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const std::string typo = "[settings]\nlock_after_secs = 3O\n\n[[database]]\npath = '/precious.kdbx'\n";
    testing::write_file(path, typo);
    testing::ManualClock clock;  // 2023-11-14T22:13:20Z
    Config shared;
    // This differs from the default, so that the saved file shows whether it was built from the
    // shared copy or from fresh defaults.
    shared.settings.lock_on_hide = true;

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(change_config(path, shared, remember, clock));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const fs::path aside = dir / "config.toml.unreadable-20231114T221320.000Z";
    EXPECT_EQ(said, path.string() + " did not load; kept it as " + aside.string() + " before saving over it\n");
    EXPECT_EQ(testing::read_text(aside), typo);
    EXPECT_EQ(testing::mode_of(aside), 0600u);
    // What is saved is the shared copy plus the change.
    EXPECT_TRUE(Config::load(path).value().settings.lock_on_hide);
    EXPECT_EQ(Config::load(path).value(), shared);

    // The file loads now: the next change keeps nothing aside.
    clock.advance(std::chrono::seconds(1));
    ::testing::internal::CaptureStderr();
    // The clock has moved on by a second, so another kept copy would get a name ending in
    // T221321.000Z and appear in the list of names below.
    ASSERT_TRUE(change_config(path, shared, [](Config& c) { c.settings.ssh_agent = true; }, clock));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"config.toml", "config.toml.lock-twk",
                                                     "config.toml.unreadable-20231114T221320.000Z"}));
}

// A key of 172,000 parts once crashed the load by the depth of its tables; now it is one more
// file that does not load, kept aside like any other.
TEST(ConfigWriter, AFileNestedTooDeeplyIsKeptAside)
{
    TempDir dir;
    const fs::path path = dir / "config.toml";
    // The setting before the deep header is valid and differs from the default. If anything of the
    // half-read file were used, the final comparison with the shared copy's saved state would have
    // to account for it.
    std::string deep = "[settings]\nlock_on_hide = true\n[x";
    for (int i = 0; i < 172'000; ++i)
        deep += ".x";
    deep += "]\n";
    testing::write_file(path, deep);
    const auto loaded = Config::load(path);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().ends_with("tables are nested too deeply")) << loaded.error().message();

    testing::ManualClock clock;
    Config shared;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(change_config(path, shared, remember, clock));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::read_text(dir / "config.toml.unreadable-20231114T221320.000Z"), deep);
    EXPECT_EQ(Config::load(path).value(), shared);
}

TEST(ConfigWriter, AFileThatCannotBeKeptAsideIsNotReplaced)
{
    TempDir dir;
    const fs::path path = dir / "config.toml";
    testing::ManualClock clock;
    Config shared;

    // A read that fails now and again: the load fails, and so does the copy.
    testing::write_file(path, default_config_text);
    testing::FaultPlan flaky;
    // The file itself is sound and just cannot be read at this moment. Since no copy of it can be
    // made either, saving would destroy good data, so the change has to end with the read error.
    flaky.fail(FileOp::Read, "config.toml", EIO);
    auto changed = change_config(path, shared, remember, clock, flaky.ops());
    EXPECT_EQ(changed.error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(testing::read_text(path), default_config_text);
    EXPECT_EQ(shared, Config{});

    // A kept copy of that instant exists already.
    testing::write_file(path, "not toml");
    // The clock has not moved since the test began, so the new copy would get just this name. The
    // older copy must not be overwritten, and without a copy the file must not be replaced.
    testing::write_file(dir / "config.toml.unreadable-20231114T221320.000Z", "older");
    changed = change_config(path, shared, remember, clock);
    EXPECT_EQ(changed.error().message(), "File exists (os error 17)");
    EXPECT_EQ(testing::read_text(path), "not toml");
    EXPECT_EQ(testing::read_text(dir / "config.toml.unreadable-20231114T221320.000Z"), "older");
    EXPECT_EQ(shared, Config{});
}

TEST(ConfigWriter, AFailedLockOrSaveChangesNothing)
{
    TempDir dir;
    const fs::path path = dir / "config.toml";
    testing::write_file(path, default_config_text);
    Config shared;

    testing::FaultPlan no_lock;
    // An interrupted lock is reported as an error; the change does not go on without the lock.
    no_lock.fail(FileOp::Lock, "config.toml.lock-twk", EINTR);
    EXPECT_EQ(change_config(path, shared, remember, system::system_clock(), no_lock.ops()).error().message(),
              "Interrupted system call (os error 4)");

    testing::FaultPlan full;
    // The fault hits the file whose name contains ".tmp", which is written before config.toml is
    // replaced. That is why a full disk leaves the old text whole.
    full.fail(FileOp::Write, ".tmp", ENOSPC);
    const auto changed = change_config(path, shared, remember, system::system_clock(), full.ops());
    EXPECT_TRUE(changed.error().message().starts_with("No space left on device (os error 28) at path \""))
        << changed.error().message();
    EXPECT_EQ(testing::read_text(path), default_config_text);
    EXPECT_EQ(shared, Config{});
    // The temporary file of the failed save is gone, while the lock file remains.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"config.toml", "config.toml.lock-twk"}));
}

}  // namespace
}  // namespace tarnwick::config
