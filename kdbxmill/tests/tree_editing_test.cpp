/*
 * Tests how the model's editing operations change ids, times, parents, histories, usage lists and
 * deletion records. The fixture gives a test a database with nothing but a root group, a clock
 * that the test sets by hand, and a handle to the root. After the test body, TearDown checks the
 * consistency of the whole model, so setups that write fields directly also have to keep the
 * matching usage lists in step. The tests outside the fixture build their own database. Two
 * families of removal are told apart: the delete operations leave records in deleted_objects, the
 * remove operations do not.
 */
#include <gtest/gtest.h>

#include "db/types/database.hpp"
#include "support/fake_clock.hpp"
#include "support/model_invariants.hpp"

namespace kdbxmill {
namespace {

constexpr std::int64_t start = 1700000000;

// Every test edits `db` and leaves it consistent.
class TreeEditingTest : public ::testing::Test {
protected:
    // Catches damage that a test's own expectations do not look at, as far as
    // model_invariants_hold covers it.
    void TearDown() override { EXPECT_TRUE(model_invariants_hold(db)); }

    // The icon starts without users. Tests add them through set_custom_icon or by writing the user
    // sets themselves.
    CustomIconId pool_icon()
    {
        const CustomIconId id = CustomIconId::new_v4();
        db.custom_icons.emplace(id, CustomIcon{.id = id, .data = {1, 2}});
        return id;
    }

    // The order of these three members matters: the database is built with the clock and the
    // handle is taken from the database, and members are initialised in the order of their
    // declaration.
    FakeClock clock{start};
    Database db{DatabaseConfig{}, GroupId::new_v4(), clock};
    GroupMut root = db.root_group_mut();
};

// The clock moves between the two additions, so the times show that each entry is stamped when it
// is added.
TEST_F(TreeEditingTest, NewEntriesGetFreshIdsDefaultsAndCreationOrder)
{
    const EntryMut first = root.add_entry();
    clock.set(start + 5);
    const EntryMut second = root.add_entry();

    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(root->entries.ids(), (std::vector<EntryId>{first.id(), second.id()}));
    // Comparing with a whole Entry::create covers every field that its equality looks at, not just
    // those named below.
    Entry expected = Entry::create(first.id(), db.root, FakeClock::at(start));
    EXPECT_EQ(*first, expected);
    // A new entry has a history that is present but empty, which is different from having none.
    EXPECT_TRUE(first->history && first->history->empty());
    EXPECT_TRUE(first->quality_check);
    EXPECT_EQ(second->times, Times::for_new_item(FakeClock::at(start + 5)));
}

// Each group takes as its parent the one whose handle it was added through: first the root, then
// the new group.
TEST_F(TreeEditingTest, NewGroupsTakeTheRootDefaultsUnderTheirParent)
{
    clock.set(start + 9);
    const GroupMut group = root.add_group();
    EXPECT_EQ(*group, Group::create(group.id(), db.root, FakeClock::at(start + 9)));
    EXPECT_TRUE(group->is_expanded);

    const GroupMut child = group.add_group();
    EXPECT_EQ(child->parent, group.id());
    EXPECT_EQ(group->groups.ids(), (std::vector<GroupId>{child.id()}));
}

// A refused insertion returns the id that was already taken and adds nothing, which the two sizes
// confirm: one entry, and the root as the only group.
TEST_F(TreeEditingTest, DuplicateIdsAreRefusedWithoutChange)
{
    const EntryId entry = root.add_entry().id();
    const auto again = root.insert_entry_with_id(entry);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), DuplicateEntryIdError{entry});
    const auto root_again = root.insert_group_with_id(db.root);
    ASSERT_FALSE(root_again);
    EXPECT_EQ(root_again.error().message(),
              fmt::format("a group with ID {} already exists in the database", db.root));
    EXPECT_EQ(root->entries.size(), 1u);
    EXPECT_EQ(db.groups.size(), 1u);

    // The id spaces are separate.
    EXPECT_TRUE(root.insert_group_with_id(GroupId{entry.uuid}));
    // The two successful insertions use the entry's UUID for a group and the root's UUID for an
    // entry, so a duplicate is looked for only among objects of the same kind.
    EXPECT_TRUE(root.insert_entry_with_id(EntryId{db.root.uuid}));
}

// Each round sets a title and then archives it, so the last title is in history(0) and the first
// in history(2). The clock stands 100 seconds later from the first push on, yet the entry's times
// stay those of its creation.
TEST_F(TreeEditingTest, PushHistoryArchivesNewestFirstWithoutStamping)
{
    const EntryMut entry = root.add_entry();
    for (const char* title : {"one", "two", "three"}) {
        entry->fields["Title"] = Value::make_unprotected(title);
        clock.set(start + 100);
        entry.push_history();
    }
    ASSERT_EQ(entry->history->size(), 3u);
    EXPECT_EQ((*entry->history)[0].get("Title"), "three");
    EXPECT_EQ((*entry->history)[1].get("Title"), "two");
    EXPECT_EQ((*entry->history)[2].get("Title"), "one");
    EXPECT_EQ(entry->times, Times::for_new_item(FakeClock::at(start)));

    Entry expected = entry->clone_deep();
    // An archived version has no history at all, so it is taken off the copy before the two are
    // compared.
    expected.history.reset();
    EXPECT_EQ((*entry->history)[0], expected);
}

// The handle names history(0), but the push works on the entry as a whole: the guard has the
// entry's id and the new version joins the entry's own history.
TEST_F(TreeEditingTest, PushHistoryThroughAHistoryHandleArchivesTheCurrentVersion)
{
    const EntryMut entry = root.add_entry();
    entry->fields["Title"] = Value::make_unprotected("current");
    entry.push_history();
    const EntryEditGuard guard = EntryMut(db, entry.id(), EntryVersion::history(0)).push_history();
    EXPECT_EQ(guard.id(), entry.id());
    EXPECT_EQ(entry->history->size(), 2u);
    EXPECT_EQ((*entry->history)[0].get("Title"), "current");
}

// Each push moves the older versions one place down, so their entries in the attachment's user set
// have to move too. After two pushes the set must name the current version, history(0) and
// history(1).
TEST_F(TreeEditingTest, PushHistoryRekeysAttachmentUsers)
{
    const EntryMut entry = root.add_entry();
    entry.add_attachment("a", AttachmentData::make_plain({1}));
    const AttachmentId id = entry->attachments.at("a");
    entry.push_history();
    entry.push_history();
    EXPECT_EQ(db.attachments.at(id).users,
              (EntryUsers{{entry.id(), EntryVersion::current()},
                          {entry.id(), EntryVersion::history(0)},
                          {entry.id(), EntryVersion::history(1)}}));
}

// The checks are on the parent, the previous parent and the times, since push_history has already
// run by the time the move is refused.
TEST_F(TreeEditingTest, EntryMoveFailureChangesNothing)
{
    const EntryMut entry = root.add_entry();
    const Times before = entry->times;
    const GroupId missing = GroupId::new_v4();
    const auto moved = entry.push_history().move_to(missing);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), EntryMoveError{missing});
    EXPECT_EQ(entry->parent, db.root);
    EXPECT_FALSE(entry->previous_parent_group);
    EXPECT_EQ(entry->times, before);
}

// A move stamps location_changed only; last_modification keeps the time of creation. The entry
// goes behind those already in the destination.
TEST_F(TreeEditingTest, EntryMoveRecordsTheOldParentAndTheMoveTime)
{
    const GroupMut a = root.add_group();
    const GroupMut b = root.add_group();
    const EntryMut entry = a.add_entry();
    const EntryId other = b.add_entry().id();
    clock.set(start + 60);

    ASSERT_TRUE(entry.push_history().move_to(b.id()));
    EXPECT_EQ(entry->parent, b.id());
    EXPECT_EQ(entry->previous_parent_group, a.id());
    EXPECT_EQ(entry->times.location_changed, FakeClock::at(start + 60));
    EXPECT_EQ(entry->times.last_modification, FakeClock::at(start));
    EXPECT_TRUE(a->entries.empty());
    EXPECT_EQ(b->entries.ids(), (std::vector<EntryId>{other, entry.id()}));
}

// The entry is taken out and appended again, so the order turns from first, second to second,
// first. The group is recorded as its own entry's previous parent although the parent did not
// change.
TEST_F(TreeEditingTest, EntryMoveIntoItsOwnGroupGoesToTheEnd)
{
    const EntryId first = root.add_entry().id();
    const EntryId second = root.add_entry().id();
    ASSERT_TRUE(db.move_entry_unchecked(first, db.root));
    EXPECT_EQ(root->entries.ids(), (std::vector<EntryId>{second, first}));
    EXPECT_EQ(db.entries.at(first).previous_parent_group, db.root);
    EXPECT_EQ(db.entries.at(first).times.location_changed, FakeClock::at(start));
}

// Uses a chain of three groups below the root, so that a direct child, a deeper descendant and the
// group itself are each tried as destination.
TEST_F(TreeEditingTest, GroupMoveErrorsInTheirOrder)
{
    const GroupMut a = root.add_group();
    const GroupMut child = a.add_group();
    const GroupMut grandchild = child.add_group();
    const GroupId missing = GroupId::new_v4();

    struct Case {
        GroupId group;
        GroupId destination;
        std::string text;
    };
    // The case of the root with a missing destination breaks two rules at once and must report the
    // root, which fixes the order of the checks.
    const std::vector<Case> cases = {
        {a.id(), child.id(), "Cannot move a group into itself or one of its descendants"},
        {a.id(), grandchild.id(), "Cannot move a group into itself or one of its descendants"},
        {a.id(), a.id(), "Cannot move a group into itself or one of its descendants"},
        {db.root, a.id(), "Cannot move the root group"},
        {db.root, missing, "Cannot move the root group"},
        {a.id(), missing, fmt::format("Destination group with ID {} not found", missing)},
    };
    // The copy must be a deep one, so that it cannot follow changes made to the database; the
    // comparison after the loop covers all refused moves together.
    const Database before = db.clone_deep();
    for (const Case& c : cases) {
        const auto moved = GroupMut(db, c.group).move_to(c.destination);
        ASSERT_FALSE(moved) << c.text;
        EXPECT_EQ(moved.error().message(), c.text);
    }
    EXPECT_EQ(db, before);
}

// The moved group goes behind the child that is already there, and records its old parent and the
// time of the move.
TEST_F(TreeEditingTest, GroupMoveAppendsAndStamps)
{
    const GroupMut a = root.add_group();
    const GroupMut b = root.add_group();
    const GroupMut c = b.add_group();
    clock.set(start + 30);

    ASSERT_TRUE(a.move_to(b.id()));
    EXPECT_EQ(b->groups.ids(), (std::vector<GroupId>{c.id(), a.id()}));
    EXPECT_EQ(root->groups.ids(), (std::vector<GroupId>{b.id()}));
    EXPECT_EQ(a->parent, b.id());
    EXPECT_EQ(a->previous_parent_group, db.root);
    EXPECT_EQ(a->times.location_changed, FakeClock::at(start + 30));
    // Moving into a sibling's subtree is no cycle.
    ASSERT_TRUE(db.move_group_unchecked(c.id(), a.id()));
    // The clock still stands at start + 30 here, so the unchanged time shows that
    // move_group_unchecked does not stamp the group.
    EXPECT_EQ(c->times.location_changed, FakeClock::at(start));
}

// The doomed group holds two entries and a subgroup with a third, so five records are expected:
// three entries and two groups. The siblings on both sides show that only the group in the middle
// leaves the root's list.
TEST_F(TreeEditingTest, DeletingAGroupRecordsEverythingBelowIt)
{
    const GroupId before_sibling = root.add_group().id();
    const GroupMut doomed = root.add_group();
    const GroupId after_sibling = root.add_group().id();
    const EntryId e1 = doomed.add_entry().id();
    const EntryId e2 = doomed.add_entry().id();
    const GroupMut sub = doomed.add_group();
    const EntryId e3 = sub.add_entry().id();
    // The ids are taken before the deletion because the expectations need them when the groups no
    // longer exist.
    const GroupId doomed_id = doomed.id();
    const GroupId sub_id = sub.id();

    clock.set(start + 1000);
    ASSERT_TRUE(doomed.delete_group());

    EXPECT_EQ(root->groups.ids(), (std::vector<GroupId>{before_sibling, after_sibling}));
    EXPECT_EQ(db.entries.size(), 0u);
    // The root and the two siblings remain.
    EXPECT_EQ(db.groups.size(), 3u);
    EXPECT_EQ(db.deleted_objects.size(), 5u);
    for (const Uuid& id : {e1.uuid, e2.uuid, e3.uuid, sub_id.uuid, doomed_id.uuid})
        EXPECT_EQ(db.deleted_objects.at(id), FakeClock::at(start + 1000));
}

// Needs a clock that moves on by itself, given by its second argument; with the fixture's clock
// all records of one deletion carry the same time and their order could not be seen.
TEST(TreeEditingClock, GroupRecordFollowsThoseBelowIt)
{
    FakeClock clock(start, 1);
    Database db(DatabaseConfig{}, GroupId::new_v4(), clock);
    const GroupMut doomed = db.root_group_mut().add_group();
    const EntryId entry = doomed.add_entry().id();
    // This is the inner of two nested groups, so the test also covers a group two levels below the
    // deleted one.
    const GroupId sub = doomed.add_group().add_group().id();
    const GroupId doomed_id = doomed.id();
    ASSERT_TRUE(doomed.delete_group());

    const auto time_of = [&](const Uuid& id) { return db.deleted_objects.at(id).value(); };
    EXPECT_LT(time_of(entry.uuid), time_of(sub.uuid));
    EXPECT_LT(time_of(sub.uuid), time_of(doomed_id.uuid));
    // Called here because this test does not use the fixture and so has no TearDown to do it.
    EXPECT_TRUE(model_invariants_hold(db));
}

// The entry gives the root some content, so a deletion that emptied the root before refusing would
// show up in the comparison.
TEST_F(TreeEditingTest, DeletingTheRootIsRefused)
{
    root.add_entry();
    const Database before = db.clone_deep();
    const auto deleted = root.delete_group();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), "Cannot delete the root group");
    EXPECT_EQ(db, before);
}

// Both groups and an entry share one icon, and each use has to be released when the outer group
// goes.
TEST_F(TreeEditingTest, DeletingAGroupReleasesIconsButKeepsMetaReferences)
{
    const CustomIconId icon = pool_icon();
    const GroupMut bin = root.add_group();
    const GroupMut sub = bin.add_group();
    db.groups.at(bin.id()).icon = IconId::custom(icon);
    // The groups' icon fields are written directly, so their users are entered by hand. The entry
    // below goes through set_custom_icon, which registers it.
    db.custom_icons.at(icon).group_users = {bin.id(), sub.id()};
    db.groups.at(sub.id()).icon = IconId::custom(icon);
    const EntryMut entry = sub.add_entry();
    ASSERT_TRUE(entry.set_custom_icon(icon));
    db.meta.recycle_bin_uuid = bin.id();

    ASSERT_TRUE(bin.delete_group());
    EXPECT_TRUE(db.custom_icons.at(icon).group_users.empty());
    EXPECT_TRUE(db.custom_icons.at(icon).entry_users.empty());
    // The metadata goes on naming the deleted group. remove_group_tree behaves differently and
    // clears such references.
    EXPECT_EQ(db.meta.recycle_bin_uuid, bin.id());
}

// The mark is set on the entry's own group and on an unrelated one, so the deletion must look
// through all groups and not just the parent.
TEST_F(TreeEditingTest, DeletingAnEntryRecordsItAndClearsTopVisibleMarks)
{
    const GroupMut other = root.add_group();
    const EntryMut entry = root.add_entry();
    db.groups.at(db.root).last_top_visible_entry = entry.id();
    db.groups.at(other.id()).last_top_visible_entry = entry.id();
    clock.set(start + 7);

    entry.push_history().delete_entry();
    EXPECT_FALSE(db.entries.contains(entry.id()));
    EXPECT_TRUE(root->entries.empty());
    EXPECT_EQ(db.deleted_objects.at(entry.id().uuid), FakeClock::at(start + 7));
    EXPECT_FALSE(root->last_top_visible_entry);
    EXPECT_FALSE(other->last_top_visible_entry);
}

// Covers an attachment with a single owner, which disappears with it, and one that another entry
// still uses, which stays.
TEST_F(TreeEditingTest, DeletingAnEntryReleasesItsAttachments)
{
    const EntryMut alone = root.add_entry();
    const EntryMut sharing = root.add_entry();
    const EntryMut keeper = root.add_entry();
    alone.add_attachment("own", AttachmentData::make_protected(SecretBytes(std::string_view("x"))));
    const AttachmentId own = alone->attachments.at("own");
    sharing.add_attachment("shared", AttachmentData::make_plain({9}));
    const AttachmentId shared = sharing->attachments.at("shared");
    keeper->attachments["copy"] = shared;
    // The line above writes the attachment id straight into the entry, which leaves the
    // attachment's users unaware of it; this call brings them up to date.
    rebuild_attachment_users(db, keeper.id(), {shared});

    alone.push_history().delete_entry();
    // With the two pushes the shared attachment is used by the current version and two archived
    // ones. Deleting the entry has to drop all three and leave only the keeper.
    sharing.push_history();
    sharing.push_history().delete_entry();
    EXPECT_FALSE(db.attachments.contains(own));
    ASSERT_TRUE(db.attachments.contains(shared));
    EXPECT_EQ(db.attachments.at(shared).users, (EntryUsers{{keeper.id(), EntryVersion::current()}}));
}

// Unlike delete_entry, remove_entry leaves no trace in deleted_objects.
TEST_F(TreeEditingTest, RemovingAnEntryWritesNoRecordAndReleasesEveryVersionsIcon)
{
    const CustomIconId icon = pool_icon();
    const EntryMut entry = root.add_entry();
    entry.push_history();
    // The icon is set on the archived version and then on the current one, and each version counts
    // as a user of its own, hence the 2 below.
    ASSERT_TRUE(EntryMut(db, entry.id(), EntryVersion::history(0)).set_custom_icon(icon));
    ASSERT_TRUE(entry.set_custom_icon(icon));
    ASSERT_EQ(db.custom_icons.at(icon).entry_users.size(), 2u);

    db.remove_entry(entry.id());
    EXPECT_TRUE(db.deleted_objects.empty());
    EXPECT_TRUE(db.custom_icons.at(icon).entry_users.empty());
    // An icon stays in the pool when its last user is gone, whereas an attachment without users is
    // dropped.
    EXPECT_TRUE(db.custom_icons.contains(icon));
}

// The removed entries lie in two groups, each marked in its own group. The third group marks an
// entry that stays, and that mark must be left alone.
TEST_F(TreeEditingTest, RemovingSeveralEntriesClearsEveryTopVisibleMarkOfThem)
{
    const GroupMut other = root.add_group();
    const EntryMut first = root.add_entry();
    const EntryMut second = other.add_entry();
    const EntryId kept = other.add_entry().id();
    first.add_attachment("a", AttachmentData::make_plain({1}));
    root->last_top_visible_entry = first.id();
    other->last_top_visible_entry = second.id();
    const GroupId third = root.add_group().id();
    db.groups.at(third).last_top_visible_entry = kept;

    const std::vector<EntryId> removed{first.id(), second.id()};
    db.remove_entries(removed);
    EXPECT_EQ(db.entries.size(), 1u);
    // The only attachment belonged to one of the removed entries, so none may be left.
    EXPECT_TRUE(db.attachments.empty());
    EXPECT_TRUE(db.deleted_objects.empty());
    EXPECT_FALSE(root->last_top_visible_entry);
    EXPECT_FALSE(other->last_top_visible_entry);
    EXPECT_EQ(db.groups.at(third).last_top_visible_entry, kept);
    EXPECT_EQ(other->entries.ids(), std::vector<EntryId>{kept});
}

// The mark is on the root, outside the removed tree, and names an entry two levels below it.
TEST_F(TreeEditingTest, RemovingAGroupTreeClearsTopVisibleMarksOfItsEntries)
{
    const GroupMut doomed = root.add_group();
    const EntryId inside = doomed.add_group().add_entry().id();
    root->last_top_visible_entry = inside;

    db.remove_group_tree(doomed.id());
    EXPECT_FALSE(root->last_top_visible_entry);
}

// Three of the four metadata references name groups inside the removed tree, one at its top and
// two deeper, and must be cleared. The fourth names a group that stays and keeps its value.
TEST_F(TreeEditingTest, RemovingAGroupTreeClearsMetaReferencesWithoutRecords)
{
    const CustomIconId icon = pool_icon();
    const GroupMut bin = root.add_group();
    const GroupMut inner = bin.add_group();
    const GroupId kept = root.add_group().id();
    inner.add_entry();
    db.groups.at(inner.id()).icon = IconId::custom(icon);
    // Needed because the line above sets the icon without registering the group as its user.
    db.custom_icons.at(icon).group_users.insert(inner.id());
    db.meta.recycle_bin_uuid = bin.id();
    db.meta.entry_templates_group = inner.id();
    db.meta.last_selected_group = kept;
    db.meta.last_top_visible_group = inner.id();

    db.remove_group_tree(bin.id());
    // The root and the kept group are left.
    EXPECT_EQ(db.groups.size(), 2u);
    EXPECT_TRUE(db.entries.empty());
    EXPECT_TRUE(db.deleted_objects.empty());
    EXPECT_FALSE(db.meta.recycle_bin_uuid);
    EXPECT_FALSE(db.meta.entry_templates_group);
    EXPECT_EQ(db.meta.last_selected_group, kept);
    EXPECT_FALSE(db.meta.last_top_visible_group);
    EXPECT_TRUE(db.custom_icons.at(icon).group_users.empty());
}

// Removing the root ends the process instead of returning an error, whereas delete_group on the
// root returns a failure the caller can handle.
TEST(TreeEditingDeathTest, RemovingTheRootTreeIsAProgrammingError)
{
    // In this style GoogleTest runs the test program again for the dying statement instead of only
    // forking, which avoids trouble with threads that are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    // The text is matched against what the dying process writes to its standard error, so the
    // wording of the panic is part of the test.
    EXPECT_DEATH(db.remove_group_tree(db.root), "cannot remove the root group");
}

}  // namespace
}  // namespace kdbxmill
