#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "vault/open/change.hpp"
#include "vault/search/search.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;

// The vault's search goes through its kept index, as the search command's does; the index must
// follow every change and reload of the database.
class VaultSearch : public ::testing::Test {
protected:
    VaultSearch() { testing::write_database(path(), testing::small_database("First")); }
    std::filesystem::path path() const { return dir.path() / "Passwords.kdbx"; }

    static std::vector<std::string> titles(OpenVault& vault, std::string_view query)
    {
        std::vector<std::string> out;
        for (const auto& row : search_entries(vault.database(), query, kdbxmill::Timestamp::now(),
                                              &vault.search_index().get(vault.database())))
            out.push_back(row.title);
        return out;
    }

    testing::TempDir dir;
};

using Titles = std::vector<std::string>;

TEST_F(VaultSearch, TheIndexFollowsChangesFailuresAndReloads)
{
    OpenVault vault = OpenVault::open(path(), testing::password_key()).value();
    EXPECT_EQ(titles(vault, "first"), Titles{"First"});

    ASSERT_TRUE(with_change(vault, [](Database& db) -> Result<void, VaultError> {
        testing::set_first_title(db, "Second");
        return {};
    }));
    EXPECT_EQ(titles(vault, "first"), Titles{});
    EXPECT_EQ(titles(vault, "second"), Titles{"Second"});

    // A change that fails is undone, and so is what the index saw of it.
    EXPECT_FALSE(with_change(vault, [&](Database& db) -> Result<void, VaultError> {
        testing::set_first_title(db, "Third");
        EXPECT_EQ(titles(vault, "third"), Titles{"Third"});
        return kdbxmill::fail(VaultError{VaultError::Message{"refused"}});
    }));
    EXPECT_EQ(titles(vault, "third"), Titles{});
    EXPECT_EQ(titles(vault, "second"), Titles{"Second"});

    // A search in the middle of a change does not hide the rest of it.
    ASSERT_TRUE(with_change(vault, [&](Database& db) -> Result<void, VaultError> {
        testing::set_first_title(db, "Middle");
        EXPECT_EQ(titles(vault, "middle"), Titles{"Middle"});
        testing::set_first_title(db, "Fourth");
        return {};
    }));
    EXPECT_EQ(titles(vault, "fourth"), Titles{"Fourth"});

    // Another program writes the file: the reload brings its text.
    auto elsewhere = testing::read_database(path()).value();
    testing::set_first_title(elsewhere, "Fifth");
    testing::write_database(path(), elsewhere);
    ASSERT_TRUE(vault.reload_if_changed().value());
    EXPECT_EQ(titles(vault, "fourth"), Titles{});
    EXPECT_EQ(titles(vault, "fifth"), Titles{"Fifth"});
}

TEST_F(VaultSearch, TheSummariesFollowChangesToo)
{
    OpenVault vault = OpenVault::open(path(), testing::password_key()).value();
    const auto summary = [&] {
        const auto rows = search_entries(vault.database(), "first", kdbxmill::Timestamp::now(),
                                         &vault.search_index().get(vault.database()));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? EntrySummary{} : rows.front();
    };
    const EntrySummary before = summary();
    ASSERT_TRUE(with_change(vault, [](Database& db) -> Result<void, VaultError> {
        auto entry = *db.entry_mut(testing::first_entry(db));
        entry->fields.insert_or_assign("UserName", kdbxmill::Value::make_unprotected("newname"));
        entry->tags = {"newtag"};
        return {};
    }));
    const EntrySummary after = summary();
    EXPECT_EQ(after.username, "newname");
    EXPECT_EQ(after.tags, std::vector<std::string>{"newtag"});
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(titles(vault, "newtag"), Titles{"First"});
}

TEST_F(VaultSearch, AMovedVaultIsIndexedAfresh)
{
    OpenVault first = OpenVault::open(path(), testing::password_key()).value();
    EXPECT_EQ(titles(first, "first"), Titles{"First"});
    OpenVault moved = std::move(first);
    // Set behind the index's back: only an index built after the move can show it.
    testing::set_first_title(testing::database_of(moved), "Renamed");
    EXPECT_EQ(titles(moved, "renamed"), Titles{"Renamed"});
}

// Two readers' own indexes of one database are kept side by side: building one does not throw
// the other away, and forgetting drops both.
TEST(SearchIndexCompanions, OneOfEachTypeIsKeptUntilForgotten)
{
    struct First {
        int built;
    };
    struct Second {
        int built;
    };
    const Database db = testing::small_database("First");
    SearchIndexCache cache;
    int builds = 0;
    const auto first = [&](const Database&) { return First{++builds}; };
    const auto second = [&](const Database&) { return Second{++builds}; };
    EXPECT_EQ(cache.companion<First>(db, first).built, 1);
    EXPECT_EQ(cache.companion<Second>(db, second).built, 2);
    EXPECT_EQ(cache.companion<First>(db, first).built, 1);
    EXPECT_EQ(cache.companion<Second>(db, second).built, 2);
    cache.forget();
    EXPECT_EQ(cache.companion<Second>(db, second).built, 3);
    EXPECT_EQ(cache.companion<First>(db, first).built, 4);
    // Another database is indexed afresh.
    const Database other = testing::small_database("Other");
    EXPECT_EQ(cache.companion<First>(other, first).built, 5);
    EXPECT_EQ(builds, 5);
}

}  // namespace
}  // namespace tarnwick::vault
