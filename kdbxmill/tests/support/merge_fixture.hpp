#pragma once
// Building two small copies of a database for merge scenarios. Every time is set explicitly from
// minute(n); the clock both databases keep stands still at present(), a time no builder uses, so a
// scenario can check that the merge never stamped the present into the destination.

#include <optional>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include "db/merge/merge_log.hpp"
#include "db/types/database.hpp"
#include "support/fake_clock.hpp"
#include "support/model_printers.hpp"

namespace kdbxmill {

// gtest prints events and errors by their diagnostic text.
void PrintTo(const MergeEvent& event, std::ostream* out);
void PrintTo(const MergeError& error, std::ostream* out);

namespace testing {

// 2024-01-01 00:00:00 plus n minutes.
Timestamp minute(int n);
// What the fixture's clock reads: 2030-06-01 12:00:00.
Timestamp present();

void set_all_times(Times& times, Timestamp time);
// A plain-text entry titled `title` with every time set to `time`, and an empty history.
EntryId add_entry(Database& db, GroupId parent, std::string_view title, Timestamp time);
GroupId add_group(Database& db, GroupId parent, std::string_view name, Timestamp time);
// Sets a plain field and the entry's last_modification.
void edit(Database& db, EntryId id, std::string_view field, std::string_view value, Timestamp time);
// Archives the current version into the history, then edits as above.
void edit_with_history(Database& db, EntryId id, std::string_view field, std::string_view value, Timestamp time);
std::optional<std::string_view> field(const Database& db, EntryId id, std::string_view name);
// The given field of every history version, index 0 first.
std::vector<std::string> history_fields(const Database& db, EntryId id, std::string_view name);

// Whether any time the database holds (items, history, icons, Meta, custom data, deletion
// records) equals `time`.
bool holds_time(const Database& db, Timestamp time);

inline MergeEvent event(EntryId id, MergeEventKind kind) { return {MergeEventTarget::entry(id), kind}; }
inline MergeEvent event(GroupId id, MergeEventKind kind) { return {MergeEventTarget::group(id), kind}; }
inline MergeEvent event(CustomIconId id, MergeEventKind kind) { return {MergeEventTarget::custom_icon(id), kind}; }
inline MergeEvent event(MetadataField field, MergeEventKind kind) { return {MergeEventTarget::metadata(std::move(field)), kind}; }
inline MergeEvent record_event(Uuid id, MergeEventKind kind) { return {MergeEventTarget::deletion_record(id), kind}; }

// A destination with a root group timed minute(0), and a source made from it on fork().
class MergeTest : public ::testing::Test {
protected:
    MergeTest();

    // The source becomes a deep copy of the destination: the two share every id.
    void fork() { source = destination.clone_deep(); }
    // Merges the source into the destination and checks that it succeeded, that the source did
    // not change, that the destination keeps the model invariants and that no present time was
    // stamped into it.
    MergeLog merge();
    // The same for a merge that must fail; returns the error.
    MergeError merge_error();

    GroupId root() const { return destination.root; }

    FakeClock clock{present().unix_seconds()};  // first: the databases below keep it
    Database destination;
    Database source;
};

}  // namespace testing
}  // namespace kdbxmill
