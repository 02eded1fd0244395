// Merge of the custom-icon pools, each icon decided by its own modification time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/merge_fixture.hpp"

namespace kdbxmill::testing {
namespace {

using Kind = MergeEventKind;
using Strings = std::vector<std::string>;
using Events = std::vector<MergeEvent>;

// Adds two helpers to the shared merge fixture, which supplies destination, source, fork() and
// merge(). Each test here fills the pools, calls merge() once and then reads the destination's
// pool and the log.
class MergeIcons : public MergeTest {
protected:
    // Puts an icon straight into the pool of one database, so a test can choose its data and its
    // time freely. With no time given, transform() passes the empty optional through and the icon
    // is stored untimed. It is added here without naming users; a test that needs them adds them
    // afterwards.
    CustomIconId add_icon(Database& db, std::vector<std::uint8_t> data, std::optional<int> at)
    {
        // The id is made first because it is needed twice, as the key of the map and inside the
        // icon itself, and the two must agree.
        const CustomIconId id = CustomIconId::new_v4();
        db.custom_icons.emplace(id, CustomIcon{id, std::move(data), std::nullopt, at.transform(minute), {}, {}});
        return id;
    }

    // ASSERT_TRUE needs a function that returns void, which is why this helper returns nothing.
    // When it fails it leaves this helper, while the calling test carries on with its next line.
    void show(Database& db, EntryId entry, CustomIconId icon) { ASSERT_TRUE(EntryMut(db, entry).set_custom_icon(icon)); }
};

TEST_F(MergeIcons, SourceOnlyIconIsAddedUnlessTheDestinationDeletedItLater)
{
    // The three icons share the modification time 5, so what happens to them depends on the
    // deletion records below: none, one at 4 and one at 6. The record at 4 is older than the icon,
    // which comes back; the record at 6 is newer, which keeps the icon out.
    const CustomIconId added = add_icon(source, {1}, 5);
    const CustomIconId returns = add_icon(source, {2}, 5);
    const CustomIconId stays_deleted = add_icon(source, {3}, 5);
    destination.deleted_objects.emplace(returns.uuid, minute(4));
    destination.deleted_objects.emplace(stays_deleted.uuid, minute(6));

    const MergeLog log = merge();

    EXPECT_TRUE(destination.custom_icons.contains(added));
    EXPECT_TRUE(destination.custom_icons.contains(returns));
    EXPECT_FALSE(destination.custom_icons.contains(stays_deleted));
    EXPECT_EQ(destination.custom_icons.at(added).data, std::vector<std::uint8_t>{1});
    ASSERT_EQ(log.events.size(), 3u);
    // The two creations are compared without regard to order, because the ids are new random ones
    // in every run and the test does not want to depend on how they sort.
    EXPECT_THAT((Events{log.events[0], log.events[1]}),
                ::testing::UnorderedElementsAre(event(added, Kind::Created), event(returns, Kind::Created)));
    // An icon that came back is no longer deleted, so its record is dropped, and that is logged
    // after the icon events. The icon that stays deleted adds no event, which is why three events
    // are the full count.
    EXPECT_EQ(log.events[2], record_event(returns.uuid, Kind::Deleted));
}

TEST_F(MergeIcons, IconTheSourceDeletedLeavesThePoolEvenWhileEntriesStillNameIt)
{
    // The times stand on both sides of the deletion at minute 10: this icon was last changed at 2
    // and goes, the next one was changed at 30 and stays.
    const CustomIconId icon = add_icon(destination, {1}, 2);
    const CustomIconId changed_later = add_icon(destination, {2}, 30);
    const EntryId entry = add_entry(destination, root(), "e", minute(1));
    show(destination, entry, icon);
    fork();
    // After fork() the source has both icons too. They must leave its pool before the records are
    // added, or the source would hold the icons and claim to have deleted them at once.
    source.custom_icons.clear();
    source.deleted_objects.emplace(icon.uuid, minute(10));
    source.deleted_objects.emplace(changed_later.uuid, minute(10));

    const MergeLog log = merge();

    EXPECT_FALSE(destination.custom_icons.contains(icon));
    EXPECT_TRUE(destination.custom_icons.contains(changed_later));
    // The merge takes the icon out of the pool but does not touch the entry, which goes on naming
    // an id the pool lacks. Code that looks up an entry's icon has to cope with that.
    EXPECT_EQ(EntryRef(destination, entry)->icon, IconId::custom(icon));
    EXPECT_EQ(destination.deleted_objects.at(icon.uuid), minute(10));
    // The deletion record taken over from the source makes no event of its own, and neither does
    // the icon that stayed; one deletion is the whole log.
    EXPECT_EQ(log.events, Events{event(icon, Kind::Deleted)});
}

// An icon both sides have, by its modification times (none: the icon has no time).
struct CommonIconCase {
    const char* name;
    std::optional<int> dest_time;
    std::optional<int> source_time;
    std::vector<std::uint8_t> source_data;
    std::vector<std::uint8_t> expected_data;
    // The expected warnings are complete and in order, since the test compares the whole list.
    Strings warnings;  // "{}" stands for the icon id
    // True when the log must hold exactly one Updated event for the icon, false when it must hold
    // no event.
    bool updated;
};

// GoogleTest finds this overload through the namespace of the case type and prints the case's name
// in failures, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const CommonIconCase& c, std::ostream* out) { *out << c.name; }

class MergeCommonIcon : public MergeIcons, public ::testing::WithParamInterface<CommonIconCase> {};

TEST_P(MergeCommonIcon, DecidesByModificationTime)
{
    const CommonIconCase& c = GetParam();
    // The destination's data is {1} in every case, so an expected {1} means its icon was kept and
    // {9} means the source's was taken.
    const CustomIconId icon = add_icon(destination, {1}, c.dest_time);
    fork();
    // Changed after fork(), so both sides share the icon's id while data and time differ on the
    // source alone.
    CustomIcon& theirs = source.custom_icons.at(icon);
    theirs.data = c.source_data;
    theirs.last_modification = c.source_time.transform(minute);

    const MergeLog log = merge();

    EXPECT_EQ(destination.custom_icons.at(icon).data, c.expected_data);
    Strings warnings;
    // The texts come from the case table at run time, so fmt::runtime is needed to get past the
    // compile-time check of format strings.
    for (const std::string& w : c.warnings)
        warnings.push_back(fmt::format(fmt::runtime(w), icon));
    EXPECT_EQ(log.warnings, warnings);
    EXPECT_EQ(log.events, c.updated ? Events{event(icon, Kind::Updated)} : Events{});
}

// A missing time loses to a present one: OnlySourceTimed takes {9} and still warns about the
// destination. Two missing times count as equal, so NeitherTimedDiverged keeps {1} and gives three
// warnings, the destination's before the source's and the divergence last. Equal times with equal
// data, as in SameTimeSame, pass silently.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCommonIcon,
    ::testing::Values(
        CommonIconCase{"SourceLater", 2, 3, {9}, {9}, {}, true},
        CommonIconCase{"DestinationLater", 3, 2, {9}, {1}, {}, false},
        CommonIconCase{"SameTimeDiverged", 2, 2, {9}, {1},
                       {"Custom icons with UUID {} have the same modification time but have diverged."}, false},
        CommonIconCase{"SameTimeSame", 2, 2, {1}, {1}, {}, false},
        CommonIconCase{"NeitherTimedDiverged", std::nullopt, std::nullopt, {9}, {1},
                       {"Destination custom icon {} did not have a last modification timestamp",
                        "Source custom icon {} did not have a last modification timestamp",
                        "Custom icons with UUID {} have the same modification time but have diverged."},
                       false},
        CommonIconCase{"OnlySourceTimed", std::nullopt, 2, {9}, {9},
                       {"Destination custom icon {} did not have a last modification timestamp"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Data and time of the icon are the same on both sides; what differs is which entry uses it. That
// alone is enough for the divergence warning.
TEST_F(MergeIcons, SameIconUsedByDifferentEntriesCountsAsDiverged)
{
    const CustomIconId icon = add_icon(destination, {1}, 2);
    const EntryId mine = add_entry(destination, root(), "mine", minute(1));
    const EntryId theirs = add_entry(destination, root(), "theirs", minute(1));
    fork();
    show(destination, mine, icon);
    show(source, theirs, icon);
    // Makes the source's version of this entry the later one, 5 against 1, so the destination
    // takes it over together with its icon.
    EntryMut(source, theirs)->times.last_modification = minute(5);

    const MergeLog log = merge();

    EXPECT_EQ(log.warnings.front(),
              fmt::format("Custom icons with UUID {} have the same modification time but have diverged.", icon));
    // The users are the destination's own afterwards: its entry, and the one that took the
    // source's newer version.
    const CustomIcon& merged = destination.custom_icons.at(icon);
    EXPECT_EQ(merged.entry_users, (EntryUsers{{mine, EntryVersion::current()}, {theirs, EntryVersion::current()}}));
}

TEST_F(MergeIcons, AddedIconNamesOnlyTheDestinationsUsers)
{
    const GroupId gone = add_group(source, root(), "gone", minute(2));
    const EntryId lost = add_entry(source, gone, "lost", minute(2));
    const EntryId added = add_entry(source, root(), "added", minute(2));
    const CustomIconId icon = add_icon(source, {7}, 2);
    show(source, lost, icon);
    show(source, added, icon);
    // show() works on entries, so for the group both ends of the link are set by hand: the icon's
    // set of users here and the group's icon on the next line.
    source.custom_icons.at(icon).group_users.insert(gone);
    GroupMut(source, gone)->icon = IconId::custom(icon);
    destination.deleted_objects.emplace(gone.uuid, minute(50));  // neither "gone" nor "lost" arrive

    merge();

    // In the source the icon had three users: "lost", "added" and the group "gone". Users that did
    // not arrive must be left out, or the icon would name items the destination does not have.
    const CustomIcon& merged = destination.custom_icons.at(icon);
    EXPECT_EQ(merged.entry_users, (EntryUsers{{added, EntryVersion::current()}}));
    EXPECT_TRUE(merged.group_users.empty());
}

}  // namespace
}  // namespace kdbxmill::testing
