// The tree rules on a database in memory: the recycle bin's decision, restoring, moving with
// history, groups made and updated, and what the root refuses.

#include "vault/edit/tree_rules.hpp"

#include <gtest/gtest.h>

#include "support/entry_fixture.hpp"
#include "support/manual_clock.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using kdbxmill::GroupId;

// An entry that has no versions yet may have no history object at all, which counts here as zero.
// The tests compare this count before and after a step, so the null case must not differ from an
// empty list.
std::size_t history_of(const Database& db, EntryId entry)
{
    const auto& history = db.entries.at(entry).history;
    return history ? history->size() : 0;
}

// A root with a group "Work" holding an entry, and, when asked, a recorded bin holding a group
// "Old" and an entry, with the Meta's switch as given.
struct Tree {
    // Both arguments are independent: a bin can exist while the switch is off, and the switch can
    // be on with no bin yet.
    explicit Tree(std::optional<bool> bin_enabled, bool with_bin)
    {
        work = kdbxmill::GroupMut(db, db.root).add_group().id();
        entry = testing::add_entry(db, work, {{"Title", "Mail"}}).id();
        // Without a bin, `bin`, `old` and `binned` stay empty, so a test may dereference them only
        // when it asked for one.
        if (with_bin) {
            bin = ensure_recycle_bin(db, clock);
            old = kdbxmill::GroupMut(db, *bin).add_group().id();
            binned = testing::add_entry(db, *bin, {{"Title", "Gone"}}).id();
        }
        // Set after the bin is made, so that the case's value is what the rules read, whatever
        // making the bin left in the Meta.
        db.meta.recycle_bin_enabled = bin_enabled;
    }
    bool has(EntryId id) const { return db.entries.contains(id); }
    bool has(GroupId id) const { return db.groups.contains(id); }

    tarnwick::testing::ManualClock clock;
    Database db = testing::empty_database();
    GroupId work;
    EntryId entry;
    std::optional<GroupId> bin;
    std::optional<GroupId> old;
    std::optional<EntryId> binned;
};

// Whether the item to delete is one of those under "Work" or one that already lies in the bin.
enum class Where { Outside, InBin };
enum class Outcome { IntoBin, RemovedForGood };

// One row of the decision table. The entry test and the group test both walk the same rows, each
// on a fresh Tree, so a row must hold for either kind of item.
struct BinCase {
    const char* name;
    std::optional<bool> enabled;
    bool with_bin;
    Where where;
    Outcome outcome;
};

// The switch is looked at first, then the item's place: only a switch that is on or unset, with
// the item outside the bin, leads into the bin. A row with `Where::InBin` needs `with_bin` true,
// because the tests then dereference `binned` or `old`.
const BinCase bin_cases[] = {
    {"on, no bin yet: a bin is made", true, false, Where::Outside, Outcome::IntoBin},
    {"switch unset counts as on", std::nullopt, false, Where::Outside, Outcome::IntoBin},
    {"on, bin there, item outside", true, true, Where::Outside, Outcome::IntoBin},
    {"on, item already in the bin", true, true, Where::InBin, Outcome::RemovedForGood},
    {"off, bin there, item outside", false, true, Where::Outside, Outcome::RemovedForGood},
    {"off, no bin", false, false, Where::Outside, Outcome::RemovedForGood},
};

TEST(TreeRules, DeletingAnEntryFollowsTheBinsDecisionTable)
{
    for (const BinCase& c : bin_cases) {
        SCOPED_TRACE(c.name);
        Tree t(c.enabled, c.with_bin);
        const EntryId target = c.where == Where::InBin ? *t.binned : t.entry;
        // Read before the deletion, since an entry removed for good has no history left to ask
        // for.
        const std::size_t history = history_of(t.db, target);
        ASSERT_TRUE(delete_entry(t.db, target, t.clock));
        if (c.outcome == Outcome::RemovedForGood) {
            EXPECT_FALSE(t.has(target));
            // The entry is gone, so the lookups below would find nothing.
            continue;
        }
        // The bin is taken from the Meta and not from `t.bin`, which is empty in the rows where
        // the deletion itself makes the bin.
        ASSERT_TRUE(t.db.meta.recycle_bin_uuid.has_value());
        EXPECT_EQ(t.db.entries.at(target).parent, *t.db.meta.recycle_bin_uuid);
        // The group it came from is recorded on the entry; restoring reads its way back from
        // there.
        EXPECT_EQ(t.db.entries.at(target).previous_parent_group, t.work);
        EXPECT_EQ(history_of(t.db, target), history + 1);
        // Only a bin made by the deletion has its name checked here.
        if (!c.with_bin) {
            EXPECT_EQ(t.db.groups.at(*t.db.meta.recycle_bin_uuid).name, recycle_bin_name);
        }
    }
}

TEST(TreeRules, DeletingAGroupFollowsTheSameTable)
{
    for (const BinCase& c : bin_cases) {
        SCOPED_TRACE(c.name);
        Tree t(c.enabled, c.with_bin);
        // "Old" stands for a group within the bin and "Work" for one outside. "Work" holds the
        // entry, which lets the checks below follow the contents too.
        const GroupId target = c.where == Where::InBin ? *t.old : t.work;
        ASSERT_TRUE(delete_group(t.db, target, t.clock));
        if (c.outcome == Outcome::RemovedForGood) {
            EXPECT_FALSE(t.has(target));
            if (target == t.work) {
                EXPECT_FALSE(t.has(t.entry));  // with everything in it
            }
            continue;
        }
        ASSERT_TRUE(t.db.meta.recycle_bin_uuid.has_value());
        EXPECT_EQ(t.db.groups.at(target).parent, *t.db.meta.recycle_bin_uuid);
        // The group goes into the bin as a whole: its entry still hangs under the group and is not
        // moved to the bin by itself.
        EXPECT_EQ(t.db.entries.at(t.entry).parent, target);
    }
}

TEST(TreeRules, TheBinItselfIsRemovedForGoodAndForgottenAndTheRootIsRefused)
{
    Tree t(true, true);
    // The switch is on, yet the bin cannot be moved into itself, so it is removed with its
    // contents. The Meta must then drop the bin's id, or it would name a group that no longer
    // exists, and the time of that change is kept.
    ASSERT_TRUE(delete_group(t.db, *t.bin, t.clock));
    EXPECT_FALSE(t.has(*t.bin));
    EXPECT_FALSE(t.has(*t.binned));
    EXPECT_FALSE(t.db.meta.recycle_bin_uuid.has_value());
    EXPECT_TRUE(t.db.meta.recycle_bin_changed.has_value());

    // The refusal comes back as an error and the root is still in the database afterwards.
    const auto root = delete_group(t.db, t.db.root, t.clock);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "the root group cannot be deleted");
    EXPECT_TRUE(t.has(t.db.root));
}

TEST(TreeRules, RestoringGoesToThePreviousParentOrFallsBackToTheRoot)
{
    // What has become of the former parent by the time the entry is restored.
    enum class Before { Kept, Deleted, InBin };
    const std::pair<const char*, Before> cases[] = {
        {"the group it came from is there", Before::Kept},
        {"the group it came from is gone", Before::Deleted},
        {"the group it came from lies in the bin too", Before::InBin},
    };
    for (const auto& [name, before] : cases) {
        SCOPED_TRACE(name);
        Tree t(true, false);
        // The Tree starts with no bin; this deletion makes one and records "Work" as the entry's
        // previous parent.
        ASSERT_TRUE(delete_entry(t.db, t.entry, t.clock));
        if (before == Before::Deleted) {
            // Deletes the group directly, past the recycle bin's rules, so that it is really gone.
            // The entry survives because it already lies in the bin.
            ASSERT_TRUE(kdbxmill::GroupMut(t.db, t.work).delete_group());
        }
        if (before == Before::InBin) {
            // Here the group still exists, but inside the bin. Restoring the entry into it would
            // leave the entry in the bin, so the root is expected instead.
            ASSERT_TRUE(delete_group(t.db, t.work, t.clock));
        }
        // Counted after the deletion, which added a version of its own, so that the one more
        // expected below is the restore's.
        const std::size_t history = history_of(t.db, t.entry);
        const auto restored = restore_entry(t.db, t.entry);
        ASSERT_TRUE(restored) << restored.error().message();
        const GroupId expected = before == Before::Kept ? t.work : t.db.root;
        EXPECT_EQ(*restored, expected);
        EXPECT_EQ(t.db.entries.at(t.entry).parent, expected);
        EXPECT_EQ(history_of(t.db, t.entry), history + 1);
    }
}

TEST(TreeRules, RestoringRefusesAnEntryOutsideTheBinAndAnIdNamingNothing)
{
    // The bin exists here, so the first refusal is about where the entry lies and not about a
    // missing bin.
    Tree t(true, true);
    const auto outside = restore_entry(t.db, t.entry);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "the entry is not in the recycle bin");
    const auto missing = restore_entry(t.db, EntryId::new_v4());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "not found");
}

TEST(TreeRules, EveryEntryMoveLeavesAHistoryVersion)
{
    Tree t(true, false);
    // The second step moves the entry to the root, where it already is, and still has to leave a
    // version; the third brings it back to "Work".
    for (const GroupId to : {t.db.root, t.db.root, t.work}) {
        const std::size_t history = history_of(t.db, t.entry);
        ASSERT_TRUE(move_entry(t.db, t.entry, to));
        EXPECT_EQ(t.db.entries.at(t.entry).parent, to);
        EXPECT_EQ(history_of(t.db, t.entry), history + 1);
    }
    // A move to an unknown group must fail before it touches the entry: parent and history stay as
    // the loop left them.
    const std::size_t history = history_of(t.db, t.entry);
    const auto nowhere = move_entry(t.db, t.entry, GroupId::new_v4());
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message(), "not found");
    EXPECT_EQ(t.db.entries.at(t.entry).parent, t.work);
    EXPECT_EQ(history_of(t.db, t.entry), history);
    EXPECT_EQ(move_entry(t.db, EntryId::new_v4(), t.work).error().message(), "not found");
}

TEST(TreeRules, GroupMovesTheTreeRefuses)
{
    Tree t(true, false);
    const GroupId inner = kdbxmill::GroupMut(t.db, t.work).add_group().id();
    // Each pair is the group to move and its new parent, matched by index with the texts below:
    // the root, a group into itself, and a group into its own child. The last two would cut a loop
    // off from the tree.
    const std::pair<GroupId, GroupId> refused[] = {{t.db.root, t.work}, {t.work, t.work}, {t.work, inner}};
    const char* texts[] = {"Cannot move the root group", "Cannot move a group into itself or one of its descendants",
                           "Cannot move a group into itself or one of its descendants"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        const auto moved = move_group(t.db, refused[i].first, refused[i].second);
        ASSERT_FALSE(moved) << i;
        EXPECT_EQ(moved.error().message(), texts[i]);
    }
    EXPECT_EQ(move_group(t.db, t.work, GroupId::new_v4()).error().message(), "not found");
    EXPECT_EQ(move_group(t.db, GroupId::new_v4(), t.work).error().message(), "not found");
    // Moving a group upwards, out of its parent, is allowed.
    ASSERT_TRUE(move_group(t.db, inner, t.db.root));
    EXPECT_EQ(t.db.groups.at(inner).parent, t.db.root);
}

TEST(TreeRules, GroupsAreMadeAtTheEndOfTheirParentAndUpdatedWithAStamp)
{
    Tree t(true, false);
    const auto made = create_group(t.db, t.work, GroupEdit{.name = "Mail", .notes = "n", .icon = 12});
    ASSERT_TRUE(made);
    const kdbxmill::Group& group = t.db.groups.at(*made);
    EXPECT_EQ(group.parent, t.work);
    EXPECT_EQ(group.name, "Mail");
    EXPECT_EQ(group.notes, "n");
    EXPECT_EQ(group.icon, kdbxmill::IconId::built_in(12));
    // The new group comes last in its parent's order.
    EXPECT_EQ(t.db.groups.at(t.work).groups.ids().back(), *made);
    EXPECT_EQ(create_group(t.db, GroupId::new_v4(), GroupEdit{}).error().message(), "not found");

    // An old time is set by hand, so that the stamp made by the update must differ however fast
    // the test runs.
    kdbxmill::GroupMut(t.db, *made)->times.last_modification = testing::utc("2020-01-01T00:00:00Z");
    // Only the name is set. The notes stay "n", because a field left unset in the edit leaves the
    // group's value alone.
    GroupEdit rename;
    rename.name = "Post";
    ASSERT_TRUE(update_group(t.db, *made, rename));
    EXPECT_EQ(t.db.groups.at(*made).name, "Post");
    EXPECT_EQ(t.db.groups.at(*made).notes, "n");
    EXPECT_NE(t.db.groups.at(*made).times.last_modification, testing::utc("2020-01-01T00:00:00Z"));
    EXPECT_EQ(update_group(t.db, GroupId::new_v4(), GroupEdit{}).error().message(), "not found");
}

}  // namespace
}  // namespace tarnwick::vault
