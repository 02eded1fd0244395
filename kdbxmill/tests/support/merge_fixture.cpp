/*
 * Builds the two databases of a merge scenario, changes them at chosen times and searches them for
 * one instant. The builders go through the model's own mutators and then overwrite the times, so
 * clock readings do not stay in the items. The MergeTest constructor times the root and forks; a
 * scenario then edits either copy and calls merge() or merge_error(). merge() works on the shared
 * destination and source members, and its holds_time search covers groups, entries with their
 * history, icons, deletion records and Meta.
 */
#include "support/merge_fixture.hpp"

#include "support/model_invariants.hpp"

namespace kdbxmill {

void PrintTo(const MergeEvent& event, std::ostream* out)
{
    *out << event.debug_string();
}

void PrintTo(const MergeError& error, std::ostream* out)
{
    *out << "MergeError(" << error.message() << ")";
}

namespace testing {

namespace {

GroupId fixed_root_id()
{
    Uuid id;
    id.bytes.fill(0x11);
    return GroupId{id};
}

// The times are optionals, and an empty one compares unequal to any timestamp, so an unset time
// does not match.
bool times_hold(const Times& times, Timestamp time)
{
    return times.creation == time || times.last_modification == time || times.last_access == time ||
           times.expiry == time || times.location_changed == time;
}

bool custom_data_holds(const CustomData& data, Timestamp time)
{
    for (const auto& [key, item] : data) {
        if (item.last_modification == time)
            return true;
    }
    return false;
}

// Archived versions are entries themselves, so the same check recurses into them; a time found
// only in an old version still counts.
bool entry_holds(const Entry& entry, Timestamp time)
{
    if (times_hold(entry.times, time) || custom_data_holds(entry.custom_data, time))
        return true;
    if (entry.history) {
        for (const Entry& version : *entry.history) {
            if (entry_holds(version, time))
                return true;
        }
    }
    return false;
}

bool meta_holds(const Meta& meta, Timestamp time)
{
    return meta.database_name_changed == time || meta.database_description_changed == time ||
           meta.default_username_changed == time || meta.master_key_changed == time ||
           meta.recycle_bin_changed == time || meta.entry_templates_group_changed == time ||
           meta.settings_changed == time || custom_data_holds(meta.custom_data, time);
}

}  // namespace

// minute(90) is 2024-01-01 01:30:00, and a negative n gives a time before 2024. Widening n first
// keeps the multiplication from overflowing an int.
Timestamp minute(int n)
{
    const Timestamp base = *Timestamp::from_civil(CivilTime{.year = 2024, .month = 1, .day = 1});
    return *Timestamp::from_unix(base.unix_seconds() + 60 * static_cast<std::int64_t>(n));
}

Timestamp present()
{
    return *Timestamp::from_civil(CivilTime{.year = 2030, .month = 6, .day = 1, .hour = 12});
}

void set_all_times(Times& times, Timestamp time)
{
    times.creation = time;
    times.last_modification = time;
    times.last_access = time;
    times.expiry = time;
    times.location_changed = time;
}

// The times are set last, so they replace whatever the creation took from the database's clock.
// Otherwise present() could be in the database before any merge.
EntryId add_entry(Database& db, GroupId parent, std::string_view title, Timestamp time)
{
    const EntryMut entry = GroupMut(db, parent).add_entry();
    entry->fields.emplace(std::string(standard_field::title), Value::make_unprotected(std::string(title)));
    set_all_times(entry->times, time);
    return entry.id();
}

GroupId add_group(Database& db, GroupId parent, std::string_view name, Timestamp time)
{
    const GroupMut group = GroupMut(db, parent).add_group();
    group->name = name;
    set_all_times(group->times, time);
    return group.id();
}

// The other times stay as they were. The new value is unprotected even when the field held a
// protected one before.
void edit(Database& db, EntryId id, std::string_view name, std::string_view value, Timestamp time)
{
    Entry& entry = *EntryMut(db, id);
    entry.fields.insert_or_assign(std::string(name), Value::make_unprotected(std::string(value)));
    entry.times.last_modification = time;
}

// The push has to come first, so that the archived version keeps the old value. Swapped, the
// history would hold the new value and the old one would be lost.
void edit_with_history(Database& db, EntryId id, std::string_view name, std::string_view value, Timestamp time)
{
    EntryMut(db, id).push_history();
    edit(db, id, name, value, time);
}

std::optional<std::string_view> field(const Database& db, EntryId id, std::string_view name)
{
    return EntryRef(db, id)->get(name);
}

std::vector<std::string> history_fields(const Database& db, EntryId id, std::string_view name)
{
    std::vector<std::string> values;
    const auto& history = EntryRef(db, id)->history;
    if (!history)
        return values;
    for (const Entry& version : *history)
        values.emplace_back(version.get(name).value_or("<none>"));
    return values;
}

bool holds_time(const Database& db, Timestamp time)
{
    for (const auto& [id, group] : db.groups) {
        if (times_hold(group.times, time) || custom_data_holds(group.custom_data, time))
            return true;
    }
    for (const auto& [id, entry] : db.entries) {
        if (entry_holds(entry, time))
            return true;
    }
    for (const auto& [id, icon] : db.custom_icons) {
        if (icon.last_modification == time)
            return true;
    }
    for (const auto& [id, record] : db.deleted_objects) {
        if (record == time)
            return true;
    }
    return meta_holds(db.meta, time);
}

MergeTest::MergeTest()
    : destination(DatabaseConfig{}, fixed_root_id(), clock), source(DatabaseConfig{}, fixed_root_id(), clock)
{
    // Has to precede fork(), so that both roots carry minute(0) and no creation time from the
    // clock is left to trip the holds_time check in merge().
    set_all_times(destination.root_group_mut()->times, minute(0));
    fork();
}

MergeLog MergeTest::merge()
{
    // The snapshot is taken before the merge and compared in full afterwards, so a change to any
    // compared part of the source fails the test.
    const Database before = source.clone_deep();
    auto log = destination.merge(source);
    EXPECT_TRUE(log.has_value()) << (log ? "" : log.error().message());
    EXPECT_EQ(source, before) << "the merge changed its source";
    EXPECT_TRUE(model_invariants_hold(destination, {.allow_unused_attachments = false}));
    EXPECT_FALSE(holds_time(destination, present())) << "the merge stamped the present";
    // The checks above are non-fatal, so a failed merge still reaches this line; the empty log
    // lets the scenario finish with the test already marked failed.
    return log ? std::move(*log) : MergeLog{};
}

MergeError MergeTest::merge_error()
{
    auto log = destination.merge(source);
    EXPECT_FALSE(log.has_value());
    // On an unexpected success there is no error to return. This one only fills the return value,
    // as the check above has already failed the test.
    return log ? MergeError::groups_diverged(root()) : log.error();
}

}  // namespace testing
}  // namespace kdbxmill
