/*
 * Checks how a path sent by a caller is matched against the paths the app knows: files picked in
 * the dialog, databases in the config, and the open vault. One table of path pairs drives both the
 * picked and the configured checks, so the two keep the same idea of equality. The later tests
 * cover how long a pick lasts, relative paths, symbolic links and duplicate entries.
 */
#include "commands/path_guards.hpp"

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/vault_on_disk.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// a is the path the app remembers and b the one asked for later.
struct PathCase {
    std::string_view a;
    std::string_view b;
    bool equal;
};

// Repeated slashes, a trailing slash and a "." inside the path make no difference. A leading "./",
// a "..", letter case and a missing leading slash do: "/x/../y" is not "/y", since nothing is
// resolved.
const PathCase path_cases[] = {
    {"a//b/", "a/b", true},
    {"a/./b", "a/b", true},
    {"./a", "a", false},
    {"/x/../y", "/y", false},
    {"/home/u/db.kdbx", "/home/u/db.kdbx", true},
    {"/home/u//db.kdbx", "/home/u/db.kdbx", true},
    {"/home/u/db.kdbx/", "/home/u/db.kdbx", true},
    {"/home/u/./db.kdbx", "/home/u/db.kdbx", true},
    {"home/u/db.kdbx", "/home/u/db.kdbx", false},
    {"/home/U/db.kdbx", "/home/u/db.kdbx", false},
    {"/a/b", "/a/b/c", false},
    {"./a", "./a", true},
    {".//a", "./a", true},
};

TEST(PathGuards, PickedPathsAreComparedAsPaths)
{
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
        // A new app for each row, or a path remembered earlier could let a later row through.
        AppFixture app;
        remember_picked_path(app.state(), c.a);
        EXPECT_EQ(require_picked_file(app.state(), c.b).has_value(), c.equal);
    }
}

TEST(PathGuards, RememberedDatabasesAreComparedAsPaths)
{
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
        AppFixture app;
        app.state().config.value.database.push_back(config::DatabaseEntry{.path = c.a});
        const auto known = require_known_database(app.state(), c.b);
        EXPECT_EQ(known.has_value(), c.equal);
        if (!c.equal) {
            EXPECT_EQ(known.error(), "that path is not a database of this app");
        }
    }
}

// Three picks leave two entries, because "/home/u//a.kdbx" equals the first one. A check does not
// use a pick up; clearing the set ends it.
TEST(PathGuards, APickedFileStaysAcceptedUntilTheSetIsCleared)
{
    AppFixture app;
    remember_picked_path(app.state(), "/home/u/a.kdbx");
    remember_picked_path(app.state(), "/home/u/b.kdbx");
    remember_picked_path(app.state(), "/home/u//a.kdbx");
    EXPECT_EQ(app.state().picked_paths.value.size(), 2u);
    EXPECT_TRUE(require_picked_file(app.state(), "/home/u/a.kdbx").has_value());
    app.state().picked_paths.value.clear();  // what a lock does
    EXPECT_EQ(require_picked_file(app.state(), "/home/u/a.kdbx").error(), "choose the file in the dialog");
}

TEST(PathGuards, TheOpenVaultIsKnownAndOpenByItsAbsolutePathOnly)
{
    AppFixture app;
    tarnwick::testing::VaultOnDisk disk;
    EXPECT_EQ(require_open_database(app.state(), disk.database()).error(), "that database is not open");
    app.state().vault.vault.emplace(disk.open());
    const std::filesystem::path path = app.state().vault.vault->path();
    EXPECT_TRUE(require_open_database(app.state(), path).has_value());
    EXPECT_TRUE(require_known_database(app.state(), path).has_value());
    EXPECT_EQ(open_vault_path(app.state()), path);
    // Names the same file from the current directory, yet is refused, because the guards compare
    // the text of paths and do not make them absolute.
    const auto relative = std::filesystem::relative(path, std::filesystem::current_path());
    EXPECT_EQ(require_open_database(app.state(), relative).error(), "that database is not open");
    EXPECT_FALSE(require_known_database(app.state(), relative).has_value());
}

// The link leads to the very file in the config, but its own path is not listed. Following links
// would accept paths that nobody added.
TEST(PathGuards, ALinkToARememberedDatabaseIsNotOne)
{
    AppFixture app;
    tarnwick::testing::VaultOnDisk disk;
    app.state().config.value.database.push_back(config::DatabaseEntry{.path = disk.database()});
    const auto link = disk.dir / "link.kdbx";
    std::filesystem::create_symlink(disk.database(), link);
    EXPECT_FALSE(require_known_database(app.state(), link).has_value());
    EXPECT_TRUE(require_known_database(app.state(), disk.database()).has_value());
}

TEST(PathGuards, TheKeyFileComesFromTheFirstEqualEntryOnly)
{
    AppFixture app;
    auto& list = app.state().config.value.database;
    list.push_back(config::DatabaseEntry{.path = "/d/a.kdbx"});
    // Equal to the first entry once the double slash is ignored. The first has no key file, so the
    // answer is none and the search does not go on to "/k/second.key".
    list.push_back(config::DatabaseEntry{.path = "/d//a.kdbx", .key_file = "/k/second.key"});
    list.push_back(config::DatabaseEntry{.path = "/d/b.kdbx", .key_file = "/k/b.key"});
    EXPECT_EQ(database_key_file(app.state(), "/d/a.kdbx"), std::nullopt);
    EXPECT_EQ(database_key_file(app.state(), "/d/./b.kdbx"), std::filesystem::path("/k/b.key"));
    EXPECT_EQ(database_key_file(app.state(), "/d/c.kdbx"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::app
