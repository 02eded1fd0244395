// Merge scenarios for groups: created, deleted, moved and updated by their own times, and the
// cycle that two crossing moves make.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

using Kind = MergeEventKind;
using Strings = std::vector<std::string>;
using Events = std::vector<MergeEvent>;

// The stamp comes after the move, so the given minute stands as location_changed whatever the move
// itself did to the times, and each test can choose which side moved later. A failed ASSERT_TRUE
// leaves only this helper: the time stays unset and the calling test runs on.
void move_group(Database& db, GroupId group, GroupId target, int at)
{
    ASSERT_TRUE(db.move_group_unchecked(group, target));
    GroupMut(db, group)->times.location_changed = minute(at);
}

// Entry counterpart of move_group, with the same order of move first and stamp second. It touches
// only location_changed, so a moved entry still counts as unedited.
void move_entry(Database& db, EntryId entry, GroupId target, int at)
{
    ASSERT_TRUE(db.move_entry_unchecked(entry, target));
    EntryMut(db, entry)->times.location_changed = minute(at);
}

class MergeGroups : public MergeTest {};

TEST_F(MergeGroups, SourceOnlyGroupsAreCreatedParentsFirstWithTheirFields)
{
    const GroupId outer = add_group(source, root(), "outer", minute(2));
    const GroupId inner = add_group(source, outer, "inner", minute(3));
    GroupMut(source, inner)->notes = "notes";
    GroupMut(source, inner)->custom_data.emplace("k", CustomDataItem{CustomDataValue::from_text("v"), minute(3)});
    const EntryId entry = add_entry(source, inner, "e", minute(3));

    const MergeLog log = merge();

    // Both vectors are compared in order: a group has to exist before anything can be put into it,
    // so outer precedes inner, and inner precedes the entry it holds.
    EXPECT_EQ(log.events,
              (Events{event(outer, Kind::Created), event(inner, Kind::Created), event(entry, Kind::Created)}));
    Group copied = GroupRef(destination, inner)->clone();
    EXPECT_EQ(copied, *GroupRef(source, inner));
    EXPECT_EQ(GroupRef(destination, outer)->groups.ids(), std::vector<GroupId>{inner});
}

TEST_F(MergeGroups, GroupCreatedUnderAGroupTheDestinationDeletedBringsTheParentBack)
{
    const GroupId parent = add_group(destination, root(), "parent", minute(1));
    fork();
    ASSERT_TRUE(GroupMut(destination, parent).delete_group());
    // Indexing inserts or overwrites, so the record reads minute 5 whether or not deleting the
    // group already left one.
    destination.deleted_objects[parent.uuid] = minute(5);
    // The source still has the parent from the fork, so a child can be added there although the
    // destination has dropped it.
    const GroupId child = add_group(source, parent, "child", minute(9));

    const MergeLog log = merge();

    // The child (minute 9) is one level below the parent, so the parent's latest change outlives
    // the record; it is created first, and its deletion record is removed in the last step.
    EXPECT_EQ(log.events, (Events{event(parent, Kind::Created), event(child, Kind::Created),
                                  record_event(parent.uuid, Kind::Deleted)}));
    // The destination's own copy is gone by now, so this name can only have come from the source.
    EXPECT_EQ(GroupRef(destination, parent)->name, "parent");
    EXPECT_FALSE(destination.deleted_objects.contains(parent.uuid));
}

// The parent's own latest change is minute 1, through the middle group, which is before its record
// at 5, so by time alone it would stay deleted. The middle group sees the child's 9 and comes
// back. It needs a place to hang from, so the parent has to be created as well, and both records
// go.
TEST_F(MergeGroups, ParentThatStaysDeletedIsStillCreatedForItsChild)
{
    const GroupId parent = add_group(destination, root(), "parent", minute(1));
    const GroupId middle = add_group(destination, parent, "middle", minute(1));
    fork();
    ASSERT_TRUE(GroupMut(destination, parent).delete_group());
    destination.deleted_objects[parent.uuid] = minute(5);
    // The middle group went down with its parent, so it gets a record of its own at minute 5;
    // without one, its creation would not be weighed against a deletion.
    destination.deleted_objects[middle.uuid] = minute(5);
    // Two levels below the parent: only the middle group's latest change sees it.
    const GroupId child = add_group(source, middle, "child", minute(9));

    const MergeLog log = merge();

    // A fatal check, because the lines below index up to the fifth event.
    ASSERT_EQ(log.events.size(), 5u);
    EXPECT_EQ(log.events[0], event(parent, Kind::Created));
    EXPECT_EQ(log.events[1], event(middle, Kind::Created));
    EXPECT_EQ(log.events[2], event(child, Kind::Created));
    // The creations have a fixed order, parents first, but the order in which the two records are
    // removed is left open.
    EXPECT_THAT((Events{log.events[3], log.events[4]}),
                ::testing::UnorderedElementsAre(record_event(parent.uuid, Kind::Deleted),
                                                record_event(middle.uuid, Kind::Deleted)));
    EXPECT_TRUE(destination.group(child));
}

// The source deleted a group (record at minute(20)); the destination changed something in it.
struct GroupDeletionCase {
    const char* name;
    // This and the next two are minutes on the destination's side, weighed against the record's
    // 20: 1 is before the deletion, 30 after it.
    int group_change;
    int entry_change;        // the group's direct entry
    int deep_entry_change;   // an entry in a child group
    // Speaks for the group alone. The direct entry is judged by its own minute, so the group can
    // stay while that entry goes.
    bool kept;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// instead of raw bytes.
void PrintTo(const GroupDeletionCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from MergeTest, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second ::testing::Test base.
class MergeGroupDeletion : public MergeTest, public ::testing::WithParamInterface<GroupDeletionCase> {};

TEST_P(MergeGroupDeletion, KeepsTheGroupOnlyForALaterChangeOneLevelDown)
{
    const GroupDeletionCase& c = GetParam();
    const GroupId doomed = add_group(destination, root(), "doomed", minute(1));
    const GroupId child = add_group(destination, doomed, "child", minute(1));
    const EntryId direct = add_entry(destination, doomed, "direct", minute(1));
    const EntryId deep = add_entry(destination, child, "deep", minute(1));
    fork();
    ASSERT_TRUE(GroupMut(source, doomed).delete_group());
    // Deleting the group also leaves records for what was inside it. All of them are pinned to
    // minute 20, so the case's numbers alone decide the outcome.
    for (auto& [id, time] : source.deleted_objects)
        time = minute(20);
    GroupMut(destination, doomed)->times.last_modification = minute(c.group_change);
    // The edit runs in every case, even the unchanged one. There it carries minute 1, the time the
    // entry was added with, so the text differs but nothing is later than the deletion.
    edit(destination, direct, "Notes", "x", minute(c.entry_change));
    edit(destination, deep, "Notes", "x", minute(c.deep_entry_change));

    merge();

    // The group's own change and its direct entry's change count, the deep entry's does not: with
    // 1, 1, 30 the group goes although something inside it changed ten minutes after the record.
    EXPECT_EQ(destination.group(doomed).has_value(), c.kept);
    EXPECT_EQ(destination.entry(direct).has_value(), c.entry_change > 20);  // step 6 decides it alone
    if (!c.kept) {
        // The record is taken over with the source's time, not the time of the merge; at() throws
        // if there is none.
        EXPECT_EQ(destination.deleted_objects.at(doomed.uuid), minute(20));
        // The whole subtree goes with the group, including the deep entry that was edited at
        // minute 30.
        EXPECT_FALSE(destination.group(child));
        EXPECT_FALSE(destination.entry(deep));
    }
}

// The last argument turns each case name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MergeGroupDeletion,
                         ::testing::Values(GroupDeletionCase{"Unchanged", 1, 1, 1, false},
                                           GroupDeletionCase{"GroupChangedLater", 30, 1, 1, true},
                                           GroupDeletionCase{"DirectEntryChangedLater", 1, 30, 1, true},
                                           GroupDeletionCase{"DeepEntryChangedLater", 1, 1, 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeGroups, DeletedGroupLogsItsEntriesAndItself)
{
    const GroupId doomed = add_group(destination, root(), "doomed", minute(1));
    const EntryId entry = add_entry(destination, doomed, "e", minute(1));
    fork();
    ASSERT_TRUE(GroupMut(source, doomed).delete_group());
    for (auto& [id, time] : source.deleted_objects)
        time = minute(20);

    const MergeLog log = merge();

    EXPECT_TRUE(log.warnings.empty());
    // The group is logged ahead of the entry it held, and each gets an event of its own.
    EXPECT_EQ(log.events, (Events{event(doomed, Kind::Deleted), event(entry, Kind::Deleted)}));
    EXPECT_EQ(destination.deleted_objects.size(), 2u);
}

TEST_F(MergeGroups, GroupMovedInTheSourceIsParkedThenPlaced)
{
    const GroupId a = add_group(destination, root(), "a", minute(1));
    const GroupId b = add_group(destination, root(), "b", minute(1));
    fork();
    move_group(source, a, b, 5);

    const MergeLog log = merge();

    // Parking and placing are two steps but one move, so a single event is logged.
    EXPECT_EQ(log.events, Events{event(a, Kind::Moved)});
    const Group& moved = *GroupRef(destination, a);
    EXPECT_EQ(moved.parent, b);
    EXPECT_EQ(moved.previous_parent_group, root());  // where it was parked
    // The source's time is kept. A later merge can then still compare this move with others; the
    // time of the merge itself would make it look newer than it is.
    EXPECT_EQ(moved.times.location_changed, minute(5));
}

// In the destination b sits below a. Putting a below b while that still holds would close a cycle,
// so both have to leave their old places before either is put into its new one.
TEST_F(MergeGroups, SwappedGroupsArePlacedOnceAllAreParked)
{
    const GroupId a = add_group(destination, root(), "a", minute(1));
    const GroupId b = add_group(destination, a, "b", minute(1));
    fork();
    // The source turned the pair around: b at the top, a below it.
    move_group(source, b, root(), 5);
    // This has to follow the move of b to the root: until then b is a descendant of a, and a
    // cannot go below it.
    move_group(source, a, b, 5);

    const MergeLog log = merge();

    // Only the number of events is checked, so either group may be placed first.
    EXPECT_EQ(log.events.size(), 2u);
    EXPECT_EQ(GroupRef(destination, a)->parent, b);
    EXPECT_EQ(GroupRef(destination, b)->parent, root());
}

// Each move is fine on its own side. By time, a follows the source (5 against 1) and goes into b,
// while b keeps the destination's place inside a (6 against 1). Together they would leave a inside
// b inside a, and no parking at the root resolves that, so the merge fails.
TEST_F(MergeGroups, GroupsMovedIntoEachOtherFailWithTheMoveErrorAndNoLog)
{
    const GroupId a = add_group(destination, root(), "a", minute(1));
    const GroupId b = add_group(destination, root(), "b", minute(1));
    fork();
    move_group(source, a, b, 5);
    move_group(destination, b, a, 6);

    const MergeError error = merge_error();

    EXPECT_EQ(error.kind(), MergeError::Kind::GroupMove);
    EXPECT_EQ(error.message(), "Cannot move a group into itself or one of its descendants");
}

// A missing target ends the handling of the group: the rename at minute 5 is later than the
// destination's minute 1 and would normally be taken, yet the old name stays.
TEST_F(MergeGroups, MoveIntoAGroupTheDestinationLacksIsWarnedAndNotUpdated)
{
    const GroupId a = add_group(destination, root(), "a", minute(1));
    fork();
    const GroupId gone = add_group(source, root(), "gone", minute(2));
    move_group(source, a, gone, 5);
    GroupMut(source, a)->name = "renamed";
    GroupMut(source, a)->times.last_modification = minute(5);
    // The record at minute 50 is later than everything that happened to the target group in the
    // source, at most minute 5, so the merge does not create it and the move has nowhere to go.
    destination.deleted_objects.emplace(gone.uuid, minute(50));

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, Strings{fmt::format("Cannot move group {} to group {} because the group does not exist in "
                                                "the destination database.",
                                                a, gone)});
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(GroupRef(destination, a)->name, "a");
    EXPECT_EQ(GroupRef(destination, a)->parent, root());
}

// Here only the question of place is left undecided. The group stays under the root with a
// warning, but its content is still compared by modification time, 5 against 1, and the rename
// comes through.
TEST_F(MergeGroups, MoveWithoutLocationTimeIsWarnedAndStillUpdated)
{
    const GroupId a = add_group(destination, root(), "a", minute(1));
    const GroupId b = add_group(destination, root(), "b", minute(1));
    fork();
    move_group(source, a, b, 5);
    // One missing time is enough to make the two moves incomparable, even though the source's is
    // known.
    GroupMut(destination, a)->times.location_changed.reset();
    GroupMut(source, a)->name = "renamed";
    GroupMut(source, a)->times.last_modification = minute(5);

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, Strings{fmt::format("Cannot determine which group {} move is more recent because one of "
                                                "the groups does not have a location changed timestamp.",
                                                a)});
    EXPECT_EQ(log.events, Events{event(a, Kind::Updated)});
    EXPECT_EQ(GroupRef(destination, a)->parent, root());
    EXPECT_EQ(GroupRef(destination, a)->name, "renamed");
}

// Content of a group both sides have, by its modification times.
struct GroupContentCase {
    const char* name;
    // Minutes; an empty value means that side's group has no modification time at all, which is
    // not the same as an early one.
    std::optional<int> dest_time;
    std::optional<int> source_time;
    bool source_renamed;
    const char* expected_name;
    Strings warnings;  // "{}" stands for the group id
    bool updated;
};

void PrintTo(const GroupContentCase& c, std::ostream* out) { *out << c.name; }

class MergeGroupContent : public MergeTest, public ::testing::WithParamInterface<GroupContentCase> {};

// Only a strictly later source wins. On equal times, or with a time missing on either side, the
// destination's content stays, and a warning tells of it when the two differ.
TEST_P(MergeGroupContent, DecidesByModificationTime)
{
    const GroupContentCase& c = GetParam();
    const GroupId g = add_group(destination, root(), "dest", minute(1));
    fork();
    if (c.source_renamed)
        GroupMut(source, g)->name = "src";
    // transform() passes an empty optional through, so a case without a time clears the one that
    // add_group set.
    GroupMut(destination, g)->times.last_modification = c.dest_time.transform(minute);
    GroupMut(source, g)->times.last_modification = c.source_time.transform(minute);
    // Differences that the comparison leaves out.
    GroupMut(source, g)->times.usage_count = 9;
    // Together with the usage count this makes the groups differ in every case, so the case
    // without a rename shows that neither counts as a divergence.
    GroupMut(source, g)->custom_data.emplace("_LAST_MODIFIED", CustomDataItem{});

    const MergeLog log = merge();

    EXPECT_EQ(GroupRef(destination, g)->name, c.expected_name);
    Strings warnings;
    // The group id is made anew for each run, so the table can only hold a placeholder.
    // fmt::runtime is needed because the format string is not a compile-time constant.
    for (const std::string& w : c.warnings)
        warnings.push_back(fmt::format(fmt::runtime(w), g));
    EXPECT_EQ(log.warnings, warnings);
    EXPECT_EQ(log.events, c.updated ? Events{event(g, Kind::Updated)} : Events{});
}

// The two cases at equal times differ only in the rename, and only the renamed one warns. The
// 00:02:00 in that warning is minute(2), so the text has to change along with the case's minutes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeGroupContent,
    ::testing::Values(
        GroupContentCase{"SourceLater", 2, 3, true, "src", {}, true},
        GroupContentCase{"DestinationLater", 3, 2, true, "dest", {}, false},
        GroupContentCase{"SameTimeDiverged", 2, 2, true, "dest",
                         {"Group {} was changed on both sides at the same time 2024-01-01 00:02:00; kept the "
                          "destination's version."},
                         false},
        GroupContentCase{"SameTimeOnlyLeftOutFieldsDiffer", 2, 2, false, "dest", {}, false},
        GroupContentCase{"SourceWithoutTime", 2, std::nullopt, true, "dest",
                         {"Source group {} did not have a last modification timestamp"}, false},
        GroupContentCase{"DestinationWithoutTime", std::nullopt, 2, true, "dest",
                         {"Destination group {} did not have a last modification timestamp"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeGroups, LaterSourceGroupGivesItsContentAndKeepsTheDestinationsPlace)
{
    const GroupId g = add_group(destination, root(), "g", minute(1));
    const EntryId top = add_entry(destination, g, "top", minute(1));
    fork();
    Group& theirs = *GroupMut(source, g);
    theirs.name = "renamed";
    theirs.notes = "notes";
    theirs.tags = {"t"};
    theirs.icon = IconId::built_in(12);
    theirs.is_expanded = false;
    theirs.default_auto_type_sequence = "{USERNAME}";
    theirs.enable_auto_type = false;
    theirs.enable_searching = true;
    theirs.custom_data.emplace("k", CustomDataItem{CustomDataValue::from_text("v"), minute(4)});
    // Every time in the source becomes 4 against the destination's 1, so each time in the result
    // shows which side it came from.
    set_all_times(theirs.times, minute(4));
    theirs.times.expires = true;
    theirs.times.usage_count = 5;
    // Set only in the destination: the update must leave it alone and not clear it with the
    // source's empty value.
    GroupMut(destination, g)->last_top_visible_entry = top;

    const MergeLog log = merge();

    EXPECT_EQ(log.events, Events{event(g, Kind::Updated)});
    // Starts as the source's group and puts back what must stay the destination's. Whatever is not
    // reset below, such as the modification time and the expiry flag, is expected from the source,
    // so a new Group field falls on that side unless it is added here.
    Group expected = theirs;
    expected.last_top_visible_entry = top;
    expected.entries = GroupRef(destination, g)->entries;
    expected.times.creation = minute(1);
    expected.times.last_access = minute(1);
    expected.times.location_changed = minute(1);
    expected.times.usage_count = 0;
    EXPECT_EQ(*GroupRef(destination, g), expected);
}

// A source that moved a group out of another and then deleted the emptied group must not take
// the moved group (alive in the source) down with the deletion.
TEST_F(MergeGroups, GroupMovedOutBeforeItsParentWasDeletedSurvives)
{
    const GroupId old_home = add_group(destination, root(), "old", minute(1));
    const GroupId kept = add_group(destination, old_home, "kept", minute(1));
    const EntryId entry = add_entry(destination, kept, "e", minute(1));
    fork();
    move_group(source, kept, root(), 5);
    // The move comes first, so the kept group is no longer inside when its old parent is deleted,
    // and the source holds no deletion record for it.
    ASSERT_TRUE(GroupMut(source, old_home).delete_group());
    source.deleted_objects[old_home.uuid] = minute(6);

    const MergeLog log = merge();

    EXPECT_FALSE(destination.group(old_home));
    ASSERT_TRUE(destination.group(kept));
    EXPECT_EQ(GroupRef(destination, kept)->parent, root());
    EXPECT_EQ(GroupRef(destination, kept)->times.location_changed, minute(5));
    EXPECT_TRUE(destination.entry(entry));
    // The deletion is logged before the move, so the survivor is taken out as part of removing its
    // old parent.
    EXPECT_EQ(log.events, (Events{event(old_home, Kind::Deleted), event(kept, Kind::Moved)}));
}

// By move times alone the destination would win, 4 against 2, and both items would stay in the
// doomed group. That group's last change is minute 4, before its record at 10, so it goes. The
// source still has both items, so they take the place they have there instead of being deleted.
TEST_F(MergeGroups, ItemsTheSourceKeepsLeaveADeletedGroupEvenWhenTheDestinationMovedThemLater)
{
    const GroupId doomed = add_group(destination, root(), "doomed", minute(1));
    const GroupId target = add_group(destination, root(), "target", minute(1));
    const GroupId group = add_group(destination, root(), "group", minute(1));
    const EntryId entry = add_entry(destination, root(), "e", minute(1));
    fork();
    // The source moved both into "target" early, then deleted the (other) group "doomed".
    move_group(source, group, target, 2);
    move_entry(source, entry, target, 2);
    ASSERT_TRUE(GroupMut(source, doomed).delete_group());
    source.deleted_objects[doomed.uuid] = minute(10);
    // The destination moved both into "doomed" later than the source's moves.
    move_group(destination, group, doomed, 4);
    move_entry(destination, entry, doomed, 4);

    const MergeLog log = merge();

    EXPECT_FALSE(destination.group(doomed));
    ASSERT_TRUE(destination.group(group));
    ASSERT_TRUE(destination.entry(entry));
    EXPECT_EQ(GroupRef(destination, group)->parent, target);
    EXPECT_EQ(EntryRef(destination, entry)->parent, target);
    EXPECT_EQ(log.events,
              (Events{event(doomed, Kind::Deleted), event(group, Kind::Moved), event(entry, Kind::Moved)}));
}

TEST_F(MergeGroups, SurvivorWhoseSourceParentIsGoneGoesToTheRoot)
{
    const GroupId doomed = add_group(destination, root(), "doomed", minute(1));
    const EntryId entry = add_entry(destination, doomed, "e", minute(1));
    fork();
    // In the source the entry sits in a group the destination deleted later still.
    const GroupId elsewhere = add_group(source, root(), "elsewhere", minute(2));
    move_entry(source, entry, elsewhere, 2);
    ASSERT_TRUE(GroupMut(source, doomed).delete_group());
    source.deleted_objects[doomed.uuid] = minute(10);
    // Later than the minute 2 at which that group was added to the source, so the merge does not
    // bring it back and the entry's source parent stays absent.
    destination.deleted_objects.emplace(elsewhere.uuid, minute(30));
    EntryMut(destination, entry)->times.location_changed = minute(3);

    merge();

    ASSERT_TRUE(destination.entry(entry));
    // Neither side's place is left: the destination's group is deleted and the source's was never
    // created. The root is always there to take the entry.
    EXPECT_EQ(EntryRef(destination, entry)->parent, root());
    // The entry keeps the destination's time, since it did not end up where the source's move at
    // minute 2 had put it.
    EXPECT_EQ(EntryRef(destination, entry)->times.location_changed, minute(3));
}

}  // namespace
}  // namespace kdbxmill::testing
