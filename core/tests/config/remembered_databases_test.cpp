/*
 * Tests the list of remembered databases in memory: how two paths are matched, and how entries are
 * found, changed, moved and removed. Every lookup goes by the parts of the path and not by its
 * spelling, so the list can hold equal paths twice, and the tests fix which of them a change
 * reaches. Most tests start from the same three entries and compare the result with a fresh copy
 * of them.
 */
#include <gtest/gtest.h>

#include "config/remembered_databases.hpp"

namespace tarnwick::config {
namespace {

TEST(RememberedDatabases, PathsAreEqualComponentByComponent)
{
    // Doubled slashes, a "." inside the path and a slash at the end add no component, so all of
    // these name the same file.
    for (const char* same : {"/home/u/a.kdbx", "/home/u//a.kdbx", "/home/u/./a.kdbx", "/home/u/a.kdbx/",
                             "//home/u/a.kdbx", "/./home/u/a.kdbx"})
        EXPECT_TRUE(same_database_path("/home/u/a.kdbx", same)) << same;
    // A ".." is kept as a component and not resolved, letter case counts, and a relative path
    // never equals an absolute one.
    for (const char* other : {"/home/u/../u/a.kdbx", "/home/U/a.kdbx", "a.kdbx", "home/u/a.kdbx", "/home/u/a.kdb"})
        EXPECT_FALSE(same_database_path("/home/u/a.kdbx", other)) << other;
    // A leading "." is a component of its own; inside a path it counts for nothing.
    EXPECT_TRUE(same_database_path("./a.kdbx", ".//a.kdbx"));
    EXPECT_TRUE(same_database_path("./a.kdbx", "././a.kdbx"));
    EXPECT_FALSE(same_database_path("./a.kdbx", "a.kdbx"));
    EXPECT_TRUE(same_database_path("d/./a.kdbx", "d/a.kdbx"));
    // Bytes that are not UTF-8 still compare equal, so such a path can be found in the list
    // although it cannot be saved.
    EXPECT_TRUE(same_database_path("/home/u/\xff.kdbx", "/home/u//\xff.kdbx"));
}

// Returns a new Config on each call, so a test can change one and compare it with an untouched
// one. The first entry has all fields but the remote ones set, and the second has just its path.
Config listed()
{
    Config config;
    config.database = {
        DatabaseEntry{.path = "/a.kdbx",
                      .key_file = "/a.key",
                      .last_opened = "20250101T000000.000Z",
                      .password_checked = "20250102T000000.000Z",
                      .quick_unlock = true},
        DatabaseEntry{.path = "/b.kdbx"},
        DatabaseEntry{.path = "/c.kdbx", .last_opened = "20250103T000000.000Z"},
    };
    return config;
}

TEST(RememberedDatabases, EntryFindsTheFirstEqualPath)
{
    Config config = listed();
    config.database.push_back(DatabaseEntry{.path = "//b.kdbx", .key_file = "/second.key"});
    ASSERT_NE(config.entry("/b.kdbx/"), nullptr);
    // The pointers are compared, not the values: entry gives the address of the element in the
    // list itself. As with any pointer into a vector, it does not outlive a change that moves the
    // elements.
    EXPECT_EQ(config.entry("/b.kdbx/"), &config.database[1]);
    EXPECT_EQ(config.entry("b.kdbx"), nullptr);
}

TEST(RememberedDatabases, SettingARemoteKeepsTheEntryOrAppendsANewOne)
{
    Config config = listed();
    set_database_remote(config.database, "/a.kdbx", "https://dav/a.kdbx", "alice");
    // Just the two remote fields may differ; the key file, the dates and the quick unlock choice
    // stay.
    DatabaseEntry expected = listed().database[0];
    expected.remote_url = "https://dav/a.kdbx";
    expected.username = "alice";
    EXPECT_EQ(config.database[0], expected);
    EXPECT_TRUE(config.database[0].has_remote());

    set_database_remote(config.database, "/new.kdbx", "https://dav/new.kdbx", "bob");
    ASSERT_EQ(config.database.size(), 4u);
    EXPECT_EQ(config.database[3],
              (DatabaseEntry{.path = "/new.kdbx", .remote_url = "https://dav/new.kdbx", .username = "bob"}));

    config.clear_remote("/a.kdbx");
    // Clearing unsets both the address and the user name, which brings the entry back to its first
    // state.
    EXPECT_EQ(config.database[0], listed().database[0]);
    EXPECT_FALSE(config.database[0].has_remote());
}

TEST(RememberedDatabases, ChangesOfAnUnknownPathChangeNothing)
{
    Config config = listed();
    config.clear_remote("/z.kdbx");
    config.set_key_file("/z.kdbx", std::filesystem::path("/z.key"));
    config.set_password_checked("/z.kdbx", "20250105T000000.000Z");
    config.remove_database("/z.kdbx");
    apply_quick_unlock_choice(config.database, "/z.kdbx", true);
    // None of the five calls adds an entry for a path it does not find, unlike set_database_remote
    // and record_open.
    EXPECT_EQ(config, listed());
}

TEST(RememberedDatabases, EqualPathsTwice)
{
    Config config = listed();
    // This becomes index 3 and equals index 1 despite its slash. The setters below must change the
    // first of the two and leave this one alone.
    config.database.push_back(DatabaseEntry{.path = "/b.kdbx/"});
    config.set_password_checked("/b.kdbx", "20250105T000000.000Z");
    EXPECT_EQ(config.database[1].password_checked, "20250105T000000.000Z");
    EXPECT_EQ(config.database[3].password_checked, std::nullopt);
    config.set_key_file("/b.kdbx", std::nullopt);
    config.set_key_file("/a.kdbx", std::nullopt);
    EXPECT_EQ(config.database[0].key_file, std::nullopt);
    apply_quick_unlock_choice(config.database, "/b.kdbx", false);
    EXPECT_EQ(config.database[1].quick_unlock, false);
    EXPECT_EQ(config.database[3].quick_unlock, std::nullopt);

    // Removal takes out all equal entries, not just the first: indexes 1 and 3 go, which leaves
    // two of four. Otherwise a forgotten database would still be listed through its twin.
    config.remove_database("/b.kdbx");
    ASSERT_EQ(config.database.size(), 2u);
    EXPECT_EQ(config.database[0].path, "/a.kdbx");
    EXPECT_EQ(config.database[1].path, "/c.kdbx");
}

TEST(RememberedDatabases, AnOpenMovesTheEntryToTheFront)
{
    Config config = listed();
    record_open(config.database, "/c.kdbx", std::nullopt, "20250109T000000.000Z");
    ASSERT_EQ(config.database.size(), 3u);
    // The order goes from a, b, c to c, a, b: the opened entry moves to the front and the others
    // keep their order.
    EXPECT_EQ(config.database[0], (DatabaseEntry{.path = "/c.kdbx", .last_opened = "20250109T000000.000Z"}));
    EXPECT_EQ(config.database[1], listed().database[0]);
    EXPECT_EQ(config.database[2], listed().database[1]);

    // An open without a key file unsets the remembered one; the rest of the entry stays.
    record_open(config.database, "/a.kdbx", std::nullopt, "20250110T000000.000Z");
    DatabaseEntry a = listed().database[0];
    a.key_file.reset();
    a.last_opened = "20250110T000000.000Z";
    EXPECT_EQ(config.database[0], a);

    // An unknown path is put at the front, whereas set_database_remote appends it at the end.
    record_open(config.database, "/n.kdbx", std::filesystem::path("/n.key"), "20250111T000000.000Z");
    EXPECT_EQ(config.database[0],
              (DatabaseEntry{.path = "/n.kdbx", .key_file = "/n.key", .last_opened = "20250111T000000.000Z"}));
    EXPECT_EQ(config.database.size(), 4u);
}

TEST(RememberedDatabases, ForgettingTheOnlyDatabaseWritesAnEmptyList)
{
    Config config;
    config.database = {DatabaseEntry{.path = "/a.kdbx"}};
    config.remove_database("/a.kdbx");
    // The empty list is a top-level key, so it has to come before [settings]; after that header
    // TOML would read it as a key of the settings table.
    EXPECT_TRUE(config_to_text(config).value().starts_with("database = []\n\n[settings]\n"));
}

}  // namespace
}  // namespace tarnwick::config
