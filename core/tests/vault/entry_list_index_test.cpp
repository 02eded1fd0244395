// The entry lists the index answers (each group's own entries in the order of the list setting)
// against the plain way of making them: every entry's summary built afresh and sorted. The vault
// has ties in every key of every order, and the index is asked again after each kind of change.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/entry_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "vault/edit/recycle_bin.hpp"
#include "vault/open/change.hpp"
#include "vault/search/search_index.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::GroupId;
using kdbxmill::Result;
using kdbxmill::Timestamp;
using testing::summary_ids;

constexpr std::array sorts = {EntrySort::Title, EntrySort::Created, EntrySort::Modified};

Timestamp at(std::int64_t seconds)
{
    return *Timestamp::from_unix(seconds);
}

const Timestamp now = at(1'750'000'000);

std::vector<EntrySummary> plain_rows(const Database& db, GroupId group, EntrySort sort)
{
    std::vector<EntrySummary> rows;
    for (const kdbxmill::EntryId id : (**db.group(group)).entries)
        rows.push_back(entry_summary(*db.entry(id), now));
    sort_summaries(rows, sort);
    return rows;
}

// Each entry takes its title, user name and times from short cycles of values, so that every
// key of every order is shared by several entries, absent ones included.
void add_tied_entries(const kdbxmill::GroupMut& group, int count, int offset)
{
    const std::array<std::string_view, 5> titles = {"a", "A", "b", "", "B"};
    const std::array<std::optional<std::string_view>, 4> users = {std::nullopt, "x", "X", ""};
    const std::array<std::optional<Timestamp>, 3> created = {at(1'600'000'000), std::nullopt, at(1'700'000'000)};
    const std::array<std::optional<Timestamp>, 4> modified = {at(1'710'000'000), at(1'720'000'000), std::nullopt,
                                                              at(1'710'000'000)};
    for (int n = offset; n < offset + count; ++n) {
        const kdbxmill::EntryMut entry = group.add_entry();
        const auto pick = [&](const auto& values, int step) { return values[static_cast<std::size_t>(n / step) % values.size()]; };
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(std::string(pick(titles, 1))));
        if (const auto user = pick(users, 2))
            entry->fields.insert_or_assign("UserName", kdbxmill::Value::make_protected(kdbxmill::SecretText(*user)));
        entry->times.creation = pick(created, 1);
        entry->times.last_modification = pick(modified, 3);
        entry->times.expires = n % 7 == 0;
        entry->times.expiry = at(1'740'000'000);
    }
}

class EntryListIndex : public ::testing::Test {
protected:
    EntryListIndex()
    {
        Database db = testing::small_database("First");
        const kdbxmill::GroupMut work = *db.group_mut(testing::work_group(db));
        add_tied_entries(work, 40, 0);
        const kdbxmill::GroupMut other = db.root_group_mut().add_group();
        other->name = "Other";
        add_tied_entries(other, 12, 40);
        testing::write_database(path(), db);
        vault.emplace(OpenVault::open(path(), testing::password_key()).value());
        // The file drops no time: the ties in absent times are made in memory, as an edit would.
        EXPECT_TRUE(change(clear_times));
    }
    std::filesystem::path path() const { return dir.path() / "Ties.kdbx"; }

    template <class Body>
    bool change(Body body)
    {
        return with_change(*vault, [&](Database& db) -> Result<void, VaultError> {
                   body(db);
                   return {};
               }).has_value();
    }

    // Takes the creation time of every other entry and the modification time of every third away.
    static void clear_times(Database& db)
    {
        int n = 0;
        db.entries.each_mut([&](const kdbxmill::EntryId&, kdbxmill::Entry& entry) {
            if (n % 2 == 0)
                entry.times.creation.reset();
            if (n % 3 == 0)
                entry.times.last_modification.reset();
            ++n;
        });
    }

    GroupId group_named(std::string_view name) const
    {
        for (const auto& [id, group] : vault->database().groups)
            if (group.name == name)
                return id;
        ADD_FAILURE() << "no group " << name;
        return vault->database().root;
    }

    // Every group in every order, the index against the plain rows.
    void expect_lists_as_plain()
    {
        const Database& db = vault->database();
        const SearchIndex& index = vault->search_index().get(db);
        for (const auto& [id, group] : db.groups) {
            for (const EntrySort sort : sorts) {
                SCOPED_TRACE(::testing::Message() << group.name << " sort " << static_cast<int>(sort));
                EXPECT_EQ(index.group_rows(id, sort, now).copy_all(), plain_rows(db, id, sort));
            }
        }
    }

    testing::TempDir dir;
    std::optional<OpenVault> vault;
};

TEST_F(EntryListIndex, EveryOrderKeepsItsTiesInTheGroupsOrder)
{
    const Database& db = vault->database();
    const GroupId work = testing::work_group(db);
    // The fixture's ties are there: each order differs from the others and from the group's,
    // and each has rows that compare equal (sharing a title and user name, or a time, or none).
    std::vector<std::vector<std::string>> orders;
    for (const EntrySort sort : sorts)
        orders.push_back(summary_ids(plain_rows(db, work, sort)));
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_NE(orders[1], orders[2]);
    const std::vector<EntrySummary> by_title = plain_rows(db, work, EntrySort::Title);
    std::size_t title_ties = 0;
    for (std::size_t i = 1; i < by_title.size(); ++i)
        title_ties += compare_entry_summaries(by_title[i - 1], by_title[i]) == 0;
    EXPECT_GT(title_ties, 5u);
    std::size_t untimed = 0;
    for (const EntrySummary& row : by_title)
        untimed += !row.created + !row.modified;
    EXPECT_GT(untimed, 10u);
    std::size_t expired = 0;
    for (const EntrySummary& row : by_title)
        expired += row.expired;
    EXPECT_GT(expired, 0u);

    expect_lists_as_plain();
    // A group without entries, and one the database does not have, list nothing.
    EXPECT_EQ(vault->search_index().get(db).group_rows(db.root, EntrySort::Title, now).size(), 0u);
    EXPECT_EQ(vault->search_index().get(db).group_rows(GroupId::new_v4(), EntrySort::Title, now).size(), 0u);
}

TEST_F(EntryListIndex, TheListsFollowEachKindOfChange)
{
    const GroupId work = testing::work_group(vault->database());
    const GroupId other = group_named("Other");
    expect_lists_as_plain();

    // An edit that moves an entry in every order: a new title, newer times.
    const kdbxmill::EntryId moved = (**vault->database().group(work)).entries.ids()[4];
    ASSERT_TRUE(change([&](Database& db) {
        auto entry = *db.entry_mut(moved);
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("0 first"));
        entry->times.creation = at(1'800'000'000);
        entry->times.last_modification = at(1'800'000'000);
    }));
    expect_lists_as_plain();
    EXPECT_EQ(vault->search_index().get(vault->database()).group_rows(work, EntrySort::Modified, now).summary(0).id,
              moved.to_string());

    // A deletion into the recycle bin, which lists the entry though no search finds it, and one
    // for good.
    GroupId bin = work;
    ASSERT_TRUE(change([&](Database& db) {
        bin = ensure_recycle_bin(db, system::system_clock());
        ASSERT_TRUE(db.entry_mut(moved)->push_history().move_to(bin));
        db.remove_entry((**db.group(work)).entries.ids()[0]);
    }));
    expect_lists_as_plain();
    EXPECT_EQ(summary_ids(vault->search_index().get(vault->database()).group_rows(bin, EntrySort::Title, now).copy_all()),
              std::vector<std::string>{moved.to_string()});

    // A group moved into the bin and out again, and an entry moved between groups.
    ASSERT_TRUE(change([&](Database& db) { ASSERT_TRUE(db.group_mut(other)->move_to(bin)); }));
    expect_lists_as_plain();
    ASSERT_TRUE(change([&](Database& db) {
        ASSERT_TRUE(db.group_mut(other)->move_to(work));
        ASSERT_TRUE(db.entry_mut((**db.group(work)).entries.ids()[1])->push_history().move_to(other));
    }));
    expect_lists_as_plain();

    // An index built in the middle of a change answers for what the change had done by then,
    // and the change's end is seen afterwards.
    ASSERT_TRUE(change([&](Database& db) {
        (*db.entry_mut((**db.group(work)).entries.ids()[2]))->fields.insert_or_assign(
            "Title", kdbxmill::Value::make_unprotected("zz"));
        expect_lists_as_plain();
        (*db.entry_mut((**db.group(work)).entries.ids()[3]))->fields.insert_or_assign(
            "Title", kdbxmill::Value::make_unprotected("0 zero"));
    }));
    expect_lists_as_plain();

    // Another program's copy, read in by a reload.
    auto elsewhere = testing::read_database(path()).value();
    add_tied_entries(*elsewhere.group_mut(work), 5, 100);
    testing::write_database(path(), elsewhere);
    ASSERT_TRUE(vault->reload_if_changed().value());
    expect_lists_as_plain();
}

}  // namespace
}  // namespace tarnwick::vault
