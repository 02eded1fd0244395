// Merge scenarios for entries: content decided by modification times, histories, moves, entries
// only one side has, deletions and attachments.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/merge/attachment_remap.hpp"
#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

using Kind = MergeEventKind;
using Strings = std::vector<std::string>;
using Events = std::vector<MergeEvent>;

// Common start of the entry tests: one entry in the root group with password v1, timed minute(1),
// present on both sides. A test that adds more to the destination and wants the source to have it
// too calls fork() again.
class MergeEntries : public MergeTest {
protected:
    MergeEntries()
    {
        // The fork comes last so that both databases hold the entry under the same id and with
        // equal content.
        entry = add_entry(destination, root(), "mail", minute(1));
        edit(destination, entry, "Password", "v1", minute(1));
        fork();
    }

    // Names the entry in the source as well as in the destination.
    EntryId entry;
};

TEST_F(MergeEntries, IdenticalCopyGivesAnEmptyLogAndChangesNothing)
{
    add_group(destination, root(), "work", minute(2));
    fork();
    // Comparing the whole database also catches a change that the merge made without logging it.
    const Database before = destination.clone_deep();

    const MergeLog log = merge();

    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(destination, before);
}

// Both sides archive the common version before editing, as the application does.
struct ContentCase {
    // Also becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::optional<int> dest_edit;  // minute of the destination's edit, none: not edited
    std::optional<int> source_edit;
    // The password of a side without an edit minute is not read.
    const char* dest_password;
    const char* source_password;
    const char* expected_password;
    // Newest version first, without the current one.
    Strings expected_history;
    bool same_time_warning;
    // Whether the log holds exactly one Updated event for the entry; otherwise it must hold none.
    bool updated;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

class MergeEntryContent : public MergeEntries, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(MergeEntryContent, DecidesByModificationTime)
{
    const ContentCase& c = GetParam();
    if (c.dest_edit)
        edit_with_history(destination, entry, "Password", c.dest_password, minute(*c.dest_edit));
    if (c.source_edit)
        edit_with_history(source, entry, "Password", c.source_password, minute(*c.source_edit));

    const MergeLog log = merge();

    EXPECT_EQ(field(destination, entry, "Password"), c.expected_password);
    EXPECT_EQ(history_fields(destination, entry, "Password"), c.expected_history);
    Strings warnings;
    // The text spells out minute(5), so a row that expects this warning must edit both sides at
    // minute 5.
    if (c.same_time_warning)
        warnings.push_back(fmt::format(
            "Entry {} was changed on both sides at the same time 2024-01-01 00:05:00; kept the destination's version.",
            entry));
    EXPECT_EQ(log.warnings, warnings);
    EXPECT_EQ(log.events, c.updated ? Events{event(entry, Kind::Updated)} : Events{});
}

// In SourceLater the source's minute 6 beats 5, so src becomes current and dest joins the history
// before v1, which both sides archived but which appears once. In DestinationLater the password
// stays, yet Updated is logged because the history gains src. A tie keeps the destination and
// warns only if the contents differ. In OnlyDestinationEdited the source still has v1, already in
// the destination's history, so nothing changes and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeEntryContent,
    ::testing::Values(
        ContentCase{"SourceLater", 5, 6, "dest", "src", "src", {"dest", "v1"}, false, true},
        ContentCase{"DestinationLater", 6, 5, "dest", "src", "dest", {"src", "v1"}, false, true},
        ContentCase{"SameSecondDiverged", 5, 5, "dest", "src", "dest", {"src", "v1"}, true, true},
        ContentCase{"SameSecondSameContent", 5, 5, "same", "same", "same", {"v1"}, false, false},
        ContentCase{"OnlySourceEdited", std::nullopt, 5, "", "src", "src", {"v1"}, false, true},
        ContentCase{"OnlyDestinationEdited", 5, std::nullopt, "dest", "", "dest", {"v1"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeEntries, LaterSourceWithoutHistoriesArchivesExactlyTheDestinationVersion)
{
    // Clears the optional itself, which is different from an empty history and is what the two
    // warnings report.
    EntryMut(destination, entry)->history.reset();
    EntryMut(source, entry)->history.reset();
    edit(destination, entry, "Password", "dest", minute(5));
    edit(source, entry, "Password", "src", minute(6));
    // Set on the destination alone, so finding 7 after the merge shows that the count was not
    // taken from the winning source.
    EntryMut(destination, entry)->times.usage_count = 7;

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, (Strings{fmt::format("Source entry {} had no history.", entry),
                                     fmt::format("Destination entry {} had no history.", entry)}));
    EXPECT_EQ(log.events, Events{event(entry, Kind::Updated)});
    const Entry& merged = *EntryRef(destination, entry);
    // v1 is absent because edit() overwrote it without archiving; only the version the merge
    // replaced is left to keep.
    EXPECT_EQ(history_fields(destination, entry, "Password"), Strings{"dest"});
    // An archived version carries no history of its own, so histories do not nest.
    EXPECT_FALSE((*merged.history)[0].history);
    EXPECT_EQ(merged.times.last_modification, minute(6));
    EXPECT_EQ(merged.times.usage_count, 7u);  // the destination keeps its usage and creation times
}

TEST_F(MergeEntries, LaterSourceGivesItsContentAndKeepsTheDestinationsPlaceAndUse)
{
    // Changes the source's content in place, without archiving, so that a field the merge forgets
    // to copy shows up in the comparison at the end.
    Entry& theirs = *EntryMut(source, entry);
    theirs.fields.insert_or_assign("Password", Value::make_protected(SecretText("new")));
    theirs.tags = {"t"};
    theirs.icon = IconId::built_in(4);
    theirs.foreground_color = Color{1, 2, 3};
    theirs.background_color = Color{4, 5, 6};
    theirs.override_url = "cmd://x";
    theirs.auto_type = AutoType{true, true, "{PASSWORD}", {{"window", "seq"}}};
    theirs.quality_check = false;
    theirs.custom_data.emplace("k", CustomDataItem{CustomDataValue::from_bytes({1}), minute(4)});
    // Minute 4 beats the destination's minute 1, so the source wins. It also gives the source
    // creation, access and location times that the destination must not take over.
    set_all_times(theirs.times, minute(4));
    theirs.times.expires = true;
    theirs.times.usage_count = 3;
    const GroupId other = GroupId::new_v4();
    // A group neither database has; the merge must not carry it into the destination.
    theirs.previous_parent_group = other;

    merge();

    const Entry& merged = *EntryRef(destination, entry);
    // Must stop the test on failure, because the first history element is read below.
    ASSERT_EQ(merged.history->size(), 1u);
    // The expected entry starts as the source's version and then gets back what belongs to the
    // destination: no previous parent, its creation, access and location times of minute 1, and a
    // usage count of 0. Expiry stays as the source set it.
    Entry expected = EntryRef(source, entry)->clone_version();
    expected.previous_parent_group.reset();
    expected.times.creation = minute(1);
    expected.times.last_access = minute(1);
    expected.times.location_changed = minute(1);
    expected.times.usage_count = 0;
    expected.history.emplace();
    // Copied from the merge result, so the comparison below says nothing about the archived
    // version; the size check above and the password check at the end cover it.
    expected.history->push_back((*merged.history)[0].clone_version());
    EXPECT_EQ(merged, expected);
    EXPECT_EQ((*merged.history)[0].get("Password"), "v1");
}

TEST_F(MergeEntries, MissingModificationTimesAreWarnedAndTheEpochGoesIntoHistory)
{
    edit(source, entry, "Password", "untimed", minute(3));
    // Has to follow edit(), which is given a modification time to set.
    EntryMut(source, entry)->times.last_modification.reset();

    const MergeLog log = merge();

    // The source counts as the epoch, so the destination wins and the source's version joins
    // the history with the epoch as its time.
    EXPECT_EQ(log.warnings, (Strings{fmt::format("Source entry {} did not have a last modification timestamp", entry),
                                     fmt::format("Source history entry {} did not have a last modification timestamp",
                                                 entry)}));
    EXPECT_EQ(log.events, Events{event(entry, Kind::Updated)});
    EXPECT_EQ(field(destination, entry, "Password"), "v1");
    // v1 is still the current version here, so the history holds only the source's losing one.
    ASSERT_EQ(history_fields(destination, entry, "Password"), Strings{"untimed"});
    EXPECT_EQ((*EntryRef(destination, entry)->history)[0].times.last_modification, Timestamp::unix_epoch());
}

TEST_F(MergeEntries, DestinationWithoutModificationTimeCountsAsThePresent)
{
    EntryMut(destination, entry)->times.last_modification.reset();
    // Minute 9 is later than any time the destination entry was given, but still earlier than the
    // present, so the destination wins.
    edit(source, entry, "Password", "src", minute(9));

    const MergeLog log = merge();

    // Looks only at the first warning; the test leaves open whether others follow.
    EXPECT_EQ(log.warnings.front(),
              fmt::format("Destination entry {} did not have a last modification timestamp", entry));
    EXPECT_EQ(field(destination, entry, "Password"), "v1");
    EXPECT_FALSE(EntryRef(destination, entry)->times.last_modification);  // no stand-in time written
}

TEST_F(MergeEntries, HistoriesFromBothSidesAreJoinedWithoutDuplicates)
{
    // The edits alternate so that neither history is simply a continuation of the other. Before
    // the merge the destination has d4 over d2 and v1, the source s5 over s3 and v1. s5 is newest
    // and becomes current, d4 is archived, and the shared v1 is kept once.
    edit_with_history(destination, entry, "Password", "d2", minute(2));
    edit_with_history(source, entry, "Password", "s3", minute(3));
    edit_with_history(destination, entry, "Password", "d4", minute(4));
    edit_with_history(source, entry, "Password", "s5", minute(5));

    merge();

    EXPECT_EQ(field(destination, entry, "Password"), "s5");
    EXPECT_EQ(history_fields(destination, entry, "Password"), (Strings{"d4", "s3", "d2", "v1"}));
}

TEST_F(MergeEntries, ContentAndMoveAreBothTakenWithMovedBeforeUpdated)
{
    const GroupId work = add_group(destination, root(), "work", minute(1));
    // The second fork gives the source the group too, so the move has a target on both sides.
    fork();
    ASSERT_TRUE(source.move_entry_unchecked(entry, work));
    // The location time decides moves separately from the modification time, so the test sets both
    // to minute 4, later than the destination's.
    EntryMut(source, entry)->times.location_changed = minute(4);
    edit(source, entry, "Password", "moved", minute(4));

    const MergeLog log = merge();

    EXPECT_TRUE(log.warnings.empty());
    // The vectors compare in order, so Updated before Moved would fail.
    EXPECT_EQ(log.events, (Events{event(entry, Kind::Moved), event(entry, Kind::Updated)}));
    const Entry& merged = *EntryRef(destination, entry);
    EXPECT_EQ(merged.parent, work);
    // The previous parent is the group the entry left in the destination.
    EXPECT_EQ(merged.previous_parent_group, root());
    EXPECT_EQ(merged.times.location_changed, minute(4));
    EXPECT_EQ(field(destination, entry, "Password"), "moved");
}

TEST_F(MergeEntries, LaterDestinationMoveIsKept)
{
    const GroupId work = add_group(destination, root(), "work", minute(1));
    const GroupId home = add_group(destination, root(), "home", minute(1));
    fork();
    ASSERT_TRUE(source.move_entry_unchecked(entry, work));
    EntryMut(source, entry)->times.location_changed = minute(4);
    ASSERT_TRUE(destination.move_entry_unchecked(entry, home));
    // Minute 6 beats the source's minute 4, so the entry stays in home. The contents are equal, so
    // no Updated event is expected either.
    EntryMut(destination, entry)->times.location_changed = minute(6);

    const MergeLog log = merge();

    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(EntryRef(destination, entry)->parent, home);
}

TEST_F(MergeEntries, MoveWithoutLocationTimeIsWarnedAndContentStillUpdated)
{
    const GroupId work = add_group(destination, root(), "work", minute(1));
    fork();
    ASSERT_TRUE(source.move_entry_unchecked(entry, work));
    // Without this time the two moves can't be ordered, so the entry stays in the root group,
    // while the password is still decided by minute 4 against minute 1.
    EntryMut(source, entry)->times.location_changed.reset();
    edit(source, entry, "Password", "src", minute(4));

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, Strings{fmt::format("Cannot determine which entry {} move is more recent because one of "
                                                "the entries does not have a location changed timestamp.",
                                                entry)});
    EXPECT_EQ(log.events, Events{event(entry, Kind::Updated)});
    EXPECT_EQ(EntryRef(destination, entry)->parent, root());
    EXPECT_EQ(field(destination, entry, "Password"), "src");
}

TEST_F(MergeEntries, MoveIntoAGroupTheDestinationLacksIsWarnedAndContentStillUpdated)
{
    // The destination deleted "gone" after everything the source did in it, so it is not created.
    const GroupId gone = add_group(source, root(), "gone", minute(2));
    ASSERT_TRUE(source.move_entry_unchecked(entry, gone));
    EntryMut(source, entry)->times.location_changed = minute(4);
    edit(source, entry, "Password", "src", minute(4));
    // Minute 50 is later than the group's minute 2 and the entry's minute 4; an older record would
    // let the group come back and the move succeed.
    destination.deleted_objects.emplace(gone.uuid, minute(50));

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, Strings{fmt::format("Cannot move entry {} to group {} because the group does not exist in "
                                                "the destination database.",
                                                entry, gone)});
    EXPECT_EQ(log.events, Events{event(entry, Kind::Updated)});
    EXPECT_EQ(EntryRef(destination, entry)->parent, root());
    EXPECT_EQ(field(destination, entry, "Password"), "src");
}

TEST_F(MergeEntries, SourceOnlyEntryIsAddedWithItsHistory)
{
    const EntryId added = add_entry(source, root(), "new", minute(3));
    edit_with_history(source, added, "Password", "p2", minute(4));

    const MergeLog log = merge();

    EXPECT_EQ(log.events, Events{event(added, Kind::Created)});
    // Compares the whole entry, history and times included, so adding must not stamp new times.
    EXPECT_EQ(*EntryRef(destination, added), *EntryRef(source, added));
    // The group's own list has to name the entry as well as the entry naming its parent.
    EXPECT_TRUE(GroupRef(destination, root())->entries.contains(added));
}

TEST_F(MergeEntries, SourceOnlyEntryWithoutItsParentGroupIsNotAdded)
{
    const GroupId gone = add_group(source, root(), "gone", minute(2));
    const EntryId added = add_entry(source, gone, "new", minute(3));
    // The record is against the group, not the entry: the entry is left out only because it has
    // nowhere to go, and that gives a warning instead of a silent skip.
    destination.deleted_objects.emplace(gone.uuid, minute(50));

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings, Strings{fmt::format("Cannot add entry {} because its parent group {} does not exist in the "
                                                "destination database.",
                                                added, gone)});
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(destination.entry(added));
}

// The destination's deletion record against a source-only entry timed minute(10).
struct ReturnCase {
    const char* name;
    std::optional<std::optional<int>> record;  // none: no record; inner none: a record without time
    bool comes_back;
};

void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.name; }

class MergeDeletedEntryReturns : public MergeEntries, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(MergeDeletedEntryReturns, BySurvivalRule)
{
    const ReturnCase& c = GetParam();
    const EntryId other = add_entry(source, root(), "other", minute(10));
    // transform() maps a minute to a timestamp and leaves an empty inner optional empty, which
    // makes a record without a time.
    if (c.record)
        destination.deleted_objects.emplace(other.uuid, c.record->transform(minute));

    const MergeLog log = merge();

    EXPECT_EQ(destination.entry(other).has_value(), c.comes_back);
    Events expected;
    if (c.comes_back)
        expected.push_back(event(other, Kind::Created));
    // A returning entry cancels its deletion record, and the removal of that record is logged as
    // an event of its own after Created.
    if (c.comes_back && c.record)
        expected.push_back(record_event(other.uuid, Kind::Deleted));
    EXPECT_EQ(log.events, expected);
    // The record survives exactly when it keeps the entry away.
    EXPECT_EQ(destination.deleted_objects.contains(other.uuid), c.record && !c.comes_back);
}

// std::nullopt leaves the outer optional empty, meaning no record, while an empty
// std::optional<int> fills it with a record that has no time. The entry, timed minute 10, returns
// against a record of minute 5 but not against 10: a tie goes to the deletion.
INSTANTIATE_TEST_SUITE_P(Cases, MergeDeletedEntryReturns,
                         ::testing::Values(ReturnCase{"NoRecord", std::nullopt, true},
                                           ReturnCase{"OlderRecord", std::optional<int>(5), true},
                                           ReturnCase{"RecordWithoutTime", std::optional<int>(), true},
                                           ReturnCase{"NewerRecord", std::optional<int>(20), false},
                                           ReturnCase{"SameTimeRecord", std::optional<int>(10), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The source deleted the entry; the destination last changed it at minute(1) or minute(30).
struct DeletionCase {
    const char* name;
    // Empty means a record without a time, not a missing record.
    std::optional<int> record;
    int destination_change;
    bool removed;
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class MergeSourceDeletion : public MergeEntries, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(MergeSourceDeletion, BySurvivalRule)
{
    const DeletionCase& c = GetParam();
    edit(destination, entry, "Password", "changed", minute(c.destination_change));
    EntryEditGuard(source, entry).delete_entry();
    // Assigns rather than emplaces, so the case's time also replaces a record that is already
    // there for this entry.
    source.deleted_objects[entry.uuid] = c.record.transform(minute);

    const MergeLog log = merge();

    EXPECT_EQ(!destination.entry(entry).has_value(), c.removed);
    EXPECT_EQ(log.events, c.removed ? Events{event(entry, Kind::Deleted)} : Events{});
    if (c.removed) {
        ASSERT_TRUE(destination.deleted_objects.contains(entry.uuid));
        // The destination takes over the record with the source's time, or with none if it had
        // none.
        EXPECT_EQ(destination.deleted_objects.at(entry.uuid), c.record.transform(minute));
    } else {
        EXPECT_FALSE(destination.deleted_objects.contains(entry.uuid));
    }
}

// A record without a time removes the entry here even though it changed at minute 30, whereas in
// MergeDeletedEntryReturns such a record lets the entry come back. The two directions follow
// different rules, so keep both cases.
INSTANTIATE_TEST_SUITE_P(Cases, MergeSourceDeletion,
                         ::testing::Values(DeletionCase{"AfterLastChange", 20, 1, true},
                                           DeletionCase{"BeforeLastChange", 20, 30, false},
                                           DeletionCase{"WithoutTime", std::nullopt, 30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class MergeAttachments : public MergeEntries {
protected:
    static AttachmentData plain(std::string_view text) { return AttachmentData::make_plain(bytes_of(text)); }
    static std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

    AttachmentId attachment_of(const Database& db, EntryId id, std::string_view name)
    {
        // at() throws for an unknown name, so a lost attachment fails the test instead of yielding
        // some id.
        return EntryRef(db, id)->attachments.at(std::string(name));
    }
};

TEST_F(MergeAttachments, SharedSourceAttachmentIsAddedOnce)
{
    const EntryId a = add_entry(source, root(), "a", minute(2));
    const EntryId b = add_entry(source, root(), "b", minute(2));
    EntryMut(source, a).add_attachment("key", plain("shared bytes"));
    const AttachmentId shared = attachment_of(source, a, "key");
    // Sharing is set up by hand on both ends: the entry's name points to the pooled attachment,
    // and the attachment lists the entry's current version among its users. Leaving out either
    // would make the source inconsistent.
    EntryMut(source, b)->attachments.emplace("copy", shared);
    source.attachments.at(shared).users.insert({b, EntryVersion::current()});

    merge();

    ASSERT_EQ(destination.attachments.size(), 1u);
    EXPECT_EQ(attachment_of(destination, a, "key"), attachment_of(destination, b, "copy"));
}

TEST_F(MergeAttachments, EqualBytesAreReusedOnlyWithEqualProtection)
{
    const EntryId other = add_entry(destination, root(), "other", minute(1));
    EntryMut(destination, other).add_attachment("plain", plain("bytes"));
    // The same bytes as the source's unprotected attachment below, so only the protection tells
    // them apart.
    EntryMut(destination, other).add_attachment("secret", AttachmentData::make_protected(SecretBytes(std::string_view("hidden"))));
    fork();
    edit(source, entry, "Password", "v2", minute(5));
    EntryMut(source, entry).add_attachment("same", plain("bytes"));
    EntryMut(source, entry).add_attachment("unprotected", plain("hidden"));

    merge();

    EXPECT_EQ(attachment_of(destination, entry, "same"), attachment_of(destination, other, "plain"));
    EXPECT_NE(attachment_of(destination, entry, "unprotected"), attachment_of(destination, other, "secret"));
    // The destination's two plus the unprotected copy; "same" adds nothing to the pool.
    EXPECT_EQ(destination.attachments.size(), 3u);
}

TEST_F(MergeAttachments, NameOfAnUnpooledSourceAttachmentIsDropped)
{
    const EntryId added = add_entry(source, root(), "new", minute(2));
    EntryMut(source, added).add_attachment("kept", plain("kept"));
    // Written straight into the entry's map, since no attachment with id 99 was put in the
    // source's pool.
    EntryMut(source, added)->attachments.emplace("lost", 99);

    merge();

    const Entry& merged = *EntryRef(destination, added);
    EXPECT_TRUE(merged.attachments.contains("kept"));
    EXPECT_FALSE(merged.attachments.contains("lost"));
}

TEST_F(MergeAttachments, ReplacedAttachmentStaysForTheArchivedVersion)
{
    EntryMut(destination, entry).add_attachment("doc", plain("old"));
    fork();
    edit_with_history(source, entry, "Password", "v2", minute(5));
    // Replaces the attachment of the current version only; the version archived by the edit above
    // still refers to the old one.
    EntryMut(source, entry).add_attachment("doc", plain("new"));

    merge();

    const AttachmentId current = attachment_of(destination, entry, "doc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination.attachments.at(current).data.bytes().data()), 3), "new");
    const Entry& archived = (*EntryRef(destination, entry)->history)[0];
    // Both must be in the pool under different ids, or opening the archived version would show the
    // new document.
    EXPECT_NE(archived.attachments.at("doc"), current);
    EXPECT_EQ(destination.attachments.size(), 2u);
}

TEST_F(MergeAttachments, AttachmentsOfAnUnchangedEntryThatNothingUsesAreDropped)
{
    // Same current version on both sides (the source's in another group, moved before the
    // destination's last move), but only the source's history names an attachment: the equal
    // times end the entry's merge, and the copy made for the comparison is dropped.
    const GroupId elsewhere = add_group(destination, root(), "elsewhere", minute(0));
    fork();
    ASSERT_TRUE(source.move_entry_unchecked(entry, elsewhere));
    // Earlier than the destination entry's location time, so the source's move is not taken and no
    // Moved event arises.
    EntryMut(source, entry)->times.location_changed = minute(0);
    Entry& version = EntryMut(source, entry)->history->emplace_back(EntryRef(source, entry)->clone_version());
    // An older time than the current version's keeps this a past version; the current versions
    // stay equal on both sides.
    version.times.last_modification = minute(0);
    // Attached to history version 0, so the source's current version names no attachment.
    EntryMut(source, entry, EntryVersion::history(0)).add_attachment("old", plain("old"));

    const MergeLog log = merge();

    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(destination.attachments.empty());
}

TEST(AttachmentRemapIds, NewAttachmentsTakeTheLowestFreeIdAlsoAfterReleases)
{
    Database destination(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    // Both databases use the same root id, as two copies of one database would.
    Database source(DatabaseConfig{}, destination.root, kdbxmill::system_clock());
    const EntryMut holder = destination.root_group_mut().add_entry();
    // Takes ids 0, 1 and 2. The source's attachments below have other bytes, so none of these can
    // be reused for them.
    for (const char* text : {"a", "b", "c"})
        holder.add_attachment(text, AttachmentData::make_plain({std::uint8_t(text[0])}));
    const EntryMut giver = source.root_group_mut().add_entry();
    for (const char* text : {"x", "y"})
        giver.add_attachment(text, AttachmentData::make_plain({std::uint8_t(text[0])}));

    AttachmentRemap remap;
    // 0 is the id in the source; the lowest one free in the destination is 3.
    EXPECT_EQ(remap.destination_id(destination, source, 0), 3u);
    holder.remove_attachment("b");  // frees id 1
    const std::vector<AttachmentId> released{1};
    // The remap must be told of the release, since the removal above went through the entry and
    // not through it.
    remap.note_possible_release(destination, released);
    EXPECT_EQ(remap.destination_id(destination, source, 1), 1u);
    EXPECT_EQ(remap.destination_id(destination, source, 0), 3u);  // answered from the map
    // Listed in order of creation, not by id, and the repeated question for source id 0 adds no
    // second 3.
    EXPECT_EQ(remap.new_attachments(), (std::vector<AttachmentId>{3, 1}));
}

}  // namespace
}  // namespace kdbxmill::testing
