// Merge of the Meta fields (each row by its own time), the Meta custom data and the deletion
// records.

#include <gtest/gtest.h>

#include <algorithm>

#include "db/merge/meta_merge.hpp"
#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

using Kind = MergeEventKind;
using Events = std::vector<MergeEvent>;

// Adds nothing to the shared fixture. It gives these tests their suite name and is the common base
// of the parameterised fixtures below.
class MergeMetadata : public MergeTest {};

// The database name on both sides; none: no name-changed time.
struct NameCase {
    const char* name;
    std::optional<int> dest_time;
    std::optional<int> source_time;
    const char* source_name;
    const char* expected_name;
    // The time the destination must hold afterwards. It is kept apart from the name because it can
    // move forward while the name stays the same.
    std::optional<int> expected_time;
    bool updated;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class MergeDatabaseName : public MergeMetadata, public ::testing::WithParamInterface<NameCase> {};

// Sets name and time on both sides, merges, and checks name, time, warnings and events. Unlike the
// icons, a missing or equal time gives no warning here.
TEST_P(MergeDatabaseName, FollowsTheLaterNameChange)
{
    const NameCase& c = GetParam();
    destination.meta.database_name = "dest";
    // An absent minute stays absent through transform(), which is how the untimed cases are built.
    destination.meta.database_name_changed = c.dest_time.transform(minute);
    source.meta.database_name = c.source_name;
    source.meta.database_name_changed = c.source_time.transform(minute);

    const MergeLog log = merge();

    EXPECT_EQ(destination.meta.database_name, c.expected_name);
    EXPECT_EQ(destination.meta.database_name_changed, c.expected_time.transform(minute));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_EQ(log.events, c.updated ? Events{event(MetadataField::name(), Kind::Updated)} : Events{});
}

// The later time wins, and on a tie the destination stays. In SourceLaterSameName the times are 2
// and 3 and the names agree: the time moves to 3, but with no change of value there is no event. A
// side without a time loses to one that has it, whichever side that is.
INSTANTIATE_TEST_SUITE_P(Cases, MergeDatabaseName,
                         ::testing::Values(NameCase{"SourceLater", 2, 3, "src", "src", 3, true},
                                           NameCase{"DestinationLater", 3, 2, "src", "dest", 3, false},
                                           NameCase{"SameTime", 2, 2, "src", "dest", 2, false},
                                           NameCase{"SourceLaterSameName", 2, 3, "dest", "dest", 3, false},
                                           NameCase{"SourceUntimed", 2, std::nullopt, "src", "dest", 2, false},
                                           NameCase{"DestinationUntimed", std::nullopt, 2, "src", "src", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes many fields in the source at once, to pin the order of the log. That order is part of
// what the merge promises here, so the list of events is compared as a whole.
TEST_F(MergeMetadata, ChangedFieldsAreLoggedInRowOrderThenCustomDataKeysAscending)
{
    // Both groups are made before fork() so that they exist in the destination too. A bin or
    // template group that named a missing group would not be taken over.
    const GroupId bin = add_group(destination, root(), "bin", minute(1));
    const GroupId templates = add_group(destination, root(), "templates", minute(1));
    fork();
    Meta& theirs = source.meta;
    theirs.database_name = "n";
    theirs.database_name_changed = minute(2);
    theirs.database_description = "d";
    theirs.database_description_changed = minute(2);
    theirs.default_username = "u";
    theirs.default_username_changed = minute(2);
    theirs.color = Color{1, 2, 3};
    // The colour has no time of its own here; the general settings time decides for it.
    theirs.settings_changed = minute(2);
    theirs.recycle_bin_uuid = bin;
    theirs.recycle_bin_enabled = true;
    theirs.recycle_bin_changed = minute(2);
    theirs.entry_templates_group = templates;
    theirs.entry_templates_group_changed = minute(2);
    // Inserted as "b", "a", "B" but expected as "B", "a", "b": the keys are ordered by character
    // value, where capitals come before small letters, and not by insertion or alphabet.
    theirs.custom_data.emplace("b", CustomDataItem{CustomDataValue::from_text("2"), minute(2)});
    theirs.custom_data.emplace("a", CustomDataItem{CustomDataValue::from_text("1"), minute(2)});
    theirs.custom_data.emplace("B", CustomDataItem{CustomDataValue::from_text("0"), minute(2)});
    theirs.generator = "other program";  // stays the destination's

    const MergeLog log = merge();

    EXPECT_EQ(log.events, (Events{
                              event(MetadataField::colour(), Kind::Updated),
                              event(MetadataField::name(), Kind::Updated),
                              event(MetadataField::description(), Kind::Updated),
                              event(MetadataField::default_username(), Kind::Updated),
                              event(MetadataField::recycle_bin(), Kind::Updated),
                              event(MetadataField::templates_group(), Kind::Updated),
                              event(MetadataField::custom_data("B"), Kind::Updated),
                              event(MetadataField::custom_data("a"), Kind::Updated),
                              event(MetadataField::custom_data("b"), Kind::Updated),
                          }));
    // Comparing the whole Meta also covers the change times, which the events do not show. The
    // generator is the one exception: the destination had none, so it is cleared in the copy of
    // the source's Meta before the comparison.
    Meta expected = theirs;
    expected.generator.reset();
    EXPECT_EQ(destination.meta, expected);
}

TEST_F(MergeMetadata, RecycleBinNamingAMissingGroupKeepsTheDestinationsBin)
{
    const GroupId bin = add_group(destination, root(), "bin", minute(1));
    // The bin's settings are made after fork(), so the two sides start from the same groups and
    // differ in these three fields.
    fork();
    destination.meta.recycle_bin_uuid = bin;
    destination.meta.recycle_bin_enabled = true;
    destination.meta.recycle_bin_changed = minute(1);
    // A new random id that belongs to no group on either side.
    source.meta.recycle_bin_uuid = GroupId::new_v4();
    source.meta.recycle_bin_enabled = true;
    source.meta.recycle_bin_changed = minute(4);

    const MergeLog log = merge();

    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(destination.meta.recycle_bin_uuid, bin);
    // The source's time 4 is taken even though its bin is not. The bin in use did not change,
    // hence the empty log above.
    EXPECT_EQ(destination.meta.recycle_bin_changed, minute(4));
}

// Neither side names a bin group, so the flag is the one value that differs. The later source, 4
// against 1, turns it off and this must be logged like a change of the group.
TEST_F(MergeMetadata, RecycleBinEnabledFlagAloneIsAChange)
{
    destination.meta.recycle_bin_enabled = true;
    destination.meta.recycle_bin_changed = minute(1);
    source.meta.recycle_bin_enabled = false;
    source.meta.recycle_bin_changed = minute(4);

    const MergeLog log = merge();

    EXPECT_EQ(log.events, Events{event(MetadataField::recycle_bin(), Kind::Updated)});
    EXPECT_EQ(destination.meta.recycle_bin_enabled, false);
}

// Calls the helper directly, with the source's value first and the destination's second. The
// answer is the source's group if it exists, otherwise the destination's if that exists, otherwise
// the source's value as it stands.
TEST(ChooseExistingGroup, PrefersAnExistingSourceThenDestinationValue)
{
    Database db(DatabaseConfig{}, GroupId::new_v4(), kdbxmill::system_clock());
    const GroupId here = db.root_group_mut().add_group().id();
    const GroupId also_here = db.root_group_mut().add_group().id();
    const GroupId missing = GroupId::new_v4();
    EXPECT_EQ(choose_existing_group(here, also_here, db.groups), here);
    EXPECT_EQ(choose_existing_group(missing, also_here, db.groups), also_here);
    EXPECT_EQ(choose_existing_group(std::nullopt, also_here, db.groups), also_here);
    // With neither group present the source's id comes back although it names nothing, so a caller
    // must not take the result as proof that the group exists.
    EXPECT_EQ(choose_existing_group(missing, GroupId::new_v4(), db.groups), missing);
    // The same fallback with no source value: the result is empty, and the destination's id of a
    // missing group is dropped.
    EXPECT_EQ(choose_existing_group(std::nullopt, missing, db.groups), std::nullopt);
}

// One custom-data key on both sides; the source's settings time may be later than the
// destination's.
struct CustomDataCase {
    const char* name;
    std::optional<int> dest_time;
    std::optional<int> source_time;
    const char* source_value;
    // Chooses the source's settings time, 3 for true and 1 for false, against 2 in the
    // destination. It matters when neither item has a time.
    bool settings_from_source;
    // Whether the source's item must replace the destination's as a whole, value and time
    // together, and be logged.
    bool replaced;
};

void PrintTo(const CustomDataCase& c, std::ostream* out) { *out << c.name; }

class MergeMetaCustomData : public MergeMetadata, public ::testing::WithParamInterface<CustomDataCase> {};

TEST_P(MergeMetaCustomData, ItemWinsByItsOwnTime)
{
    const CustomDataCase& c = GetParam();
    destination.meta.custom_data.emplace("k", CustomDataItem{CustomDataValue::from_text("dest"), c.dest_time.transform(minute)});
    source.meta.custom_data.emplace("k", CustomDataItem{CustomDataValue::from_text(c.source_value), c.source_time.transform(minute)});
    destination.meta.settings_changed = minute(2);
    source.meta.settings_changed = minute(c.settings_from_source ? 3 : 1);

    // A copy and not a reference, because the merge may overwrite the item in place.
    const CustomDataItem before = destination.meta.custom_data.at("k");
    const MergeLog log = merge();

    const CustomDataItem& merged = destination.meta.custom_data.at("k");
    EXPECT_EQ(merged, c.replaced ? source.meta.custom_data.at("k") : before);
    EXPECT_EQ(*merged.value->as_text(), c.replaced ? c.source_value : "dest");
    // Looks for the event of this key alone, so events for other fields would not disturb the
    // case. Counting to exactly one also means that a change logged twice fails.
    const bool logged = std::ranges::count(log.events, event(MetadataField::custom_data("k"), Kind::Updated)) == 1;
    EXPECT_EQ(logged, c.replaced);
}

// The item's own times come first: SameTimeDifferent and OnlyDestinationTimed keep the
// destination's value although the source's settings are later. The settings time decides when
// both items are untimed, so the pair at 3 against 2 takes "src" and the pair at 1 against 2 keeps
// "dest". UntimedEqual has nothing to change and so logs nothing.
INSTANTIATE_TEST_SUITE_P(Cases, MergeMetaCustomData,
                         ::testing::Values(CustomDataCase{"SourceLater", 2, 3, "src", false, true},
                                           CustomDataCase{"DestinationLater", 3, 2, "src", true, false},
                                           CustomDataCase{"SameTimeDifferent", 2, 2, "src", true, false},
                                           CustomDataCase{"OnlyDestinationTimed", 2, std::nullopt, "src", true, false},
                                           CustomDataCase{"OnlySourceTimed", std::nullopt, 2, "src", false, true},
                                           CustomDataCase{"UntimedSettingsFromSource", std::nullopt, std::nullopt, "src", true, true},
                                           CustomDataCase{"UntimedSettingsKept", std::nullopt, std::nullopt, "src", false, false},
                                           CustomDataCase{"UntimedEqual", std::nullopt, std::nullopt, "dest", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither key has a time, which does not matter when just one side has the key: the result is the
// union of both maps.
TEST_F(MergeMetadata, CustomDataKeysOfOneSideAreAddedOrKept)
{
    destination.meta.custom_data.emplace("mine", CustomDataItem{CustomDataValue::from_text("1"), std::nullopt});
    source.meta.custom_data.emplace("theirs", CustomDataItem{CustomDataValue::from_bytes({1, 2}), std::nullopt});

    const MergeLog log = merge();

    // A newly added key is logged as Updated, not Created, because the event is about a metadata
    // field. The destination's own key gives no event.
    EXPECT_EQ(log.events, Events{event(MetadataField::custom_data("theirs"), Kind::Updated)});
    EXPECT_EQ(destination.meta.custom_data.size(), 2u);
}

// Ids built this way differ in their first byte alone, so a test can fix their order by that byte.
Uuid uuid_starting_with(std::uint8_t first)
{
    Uuid id;
    id.bytes.fill(0x42);
    id.bytes[0] = first;
    return id;
}

// The earlier time wins for a record on both sides. Id 0x30 has 2 and 8 and stays at 2; id 0x20
// has 6 and 3 and becomes 3; id 0x10 is new and arrives with 4.
TEST_F(MergeMetadata, DeletionRecordsKeepTheEarlierTimeAndFollowIdOrder)
{
    const Uuid later_in_source = uuid_starting_with(0x30);
    const Uuid earlier_in_source = uuid_starting_with(0x20);
    const Uuid only_source = uuid_starting_with(0x10);
    const Uuid untimed_source = uuid_starting_with(0x05);
    destination.deleted_objects.emplace(later_in_source, minute(2));
    destination.deleted_objects.emplace(earlier_in_source, minute(6));
    destination.deleted_objects.emplace(untimed_source, minute(6));
    source.deleted_objects.emplace(later_in_source, minute(8));
    source.deleted_objects.emplace(earlier_in_source, minute(3));
    source.deleted_objects.emplace(only_source, minute(4));
    // A record without a time does not displace one that has it, so the destination keeps 6 for
    // this id.
    source.deleted_objects.emplace(untimed_source, std::nullopt);

    const MergeLog log = merge();

    // Two of the four records changed something, and they are logged by id: 0x10 before 0x20,
    // although they were inserted the other way round.
    EXPECT_EQ(log.events, (Events{record_event(only_source, Kind::Created),
                                  record_event(earlier_in_source, Kind::Updated)}));
    EXPECT_EQ(destination.deleted_objects.at(later_in_source), minute(2));
    EXPECT_EQ(destination.deleted_objects.at(earlier_in_source), minute(3));
    EXPECT_EQ(destination.deleted_objects.at(only_source), minute(4));
    EXPECT_EQ(destination.deleted_objects.at(untimed_source), minute(6));
}

// The reverse of the untimed source record above: any time is better than none, so the
// destination's empty time is filled with 3 and logged as an update.
TEST_F(MergeMetadata, UntimedDestinationRecordTakesTheSourcesTime)
{
    const Uuid id = uuid_starting_with(0x01);
    destination.deleted_objects.emplace(id, std::nullopt);
    source.deleted_objects.emplace(id, minute(3));

    const MergeLog log = merge();

    EXPECT_EQ(log.events, Events{record_event(id, Kind::Updated)});
    EXPECT_EQ(destination.deleted_objects.at(id), minute(3));
}

TEST_F(MergeMetadata, RecordsOfItemsThatExistAreRemovedInIdOrder)
{
    const EntryId entry = add_entry(destination, root(), "e", minute(1));
    const GroupId group = add_group(destination, root(), "g", minute(1));
    fork();
    // Added after fork(), so the group's record is in the destination alone, while the entry's is
    // put on both sides. Minute 0 is earlier than the creation of the items at minute 1.
    destination.deleted_objects.emplace(entry.uuid, minute(0));
    destination.deleted_objects.emplace(group.uuid, minute(0));
    source.deleted_objects.emplace(entry.uuid, minute(0));  // an item that exists takes no record

    const MergeLog log = merge();

    // The ids are random, so either the entry or the group may come first. The expected pair is
    // put in id order before the comparison, as the log would have it.
    Events expected{record_event(entry.uuid, Kind::Deleted), record_event(group.uuid, Kind::Deleted)};
    if (group.uuid < entry.uuid)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(destination.deleted_objects.empty());
}

}  // namespace
}  // namespace kdbxmill::testing
