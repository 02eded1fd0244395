/*
 * Turns the events and errors of a merge into text. An event's text joins its target, whose kind
 * selects the accessor to read, with a name from a table indexed by the event kind. An error holds
 * one variant value; message picks the sentence by kind and reads the value through accessors that
 * return null when another alternative is held.
 */
#include "db/merge/merge_log.hpp"

#include <array>

#include <fmt/format.h>

namespace kdbxmill {

namespace {

// Both tables are indexed by the enumerator's value, so their order must follow the enums.
constexpr std::array<const char*, 4> event_kind_names = {"Created", "Deleted", "Moved", "Updated"};
constexpr std::array<const char*, 7> metadata_field_names = {
    "Name", "Description", "DefaultUserName", "Colour", "RecycleBin", "TemplatesGroup", "CustomData",
};

std::string metadata_text(const MetadataField& field)
{
    const char* name = metadata_field_names[static_cast<std::size_t>(field.kind())];
    if (field.kind() == MetadataField::Kind::CustomDataItem)
        return fmt::format("{}({})", name, field.custom_data_key());
    return name;
}

std::string target_text(const MergeEventTarget& target)
{
    switch (target.kind()) {
    case MergeEventTarget::Kind::Entry:
        return fmt::format("Entry {}", *target.entry_id());
    case MergeEventTarget::Kind::Group:
        return fmt::format("Group {}", *target.group_id());
    case MergeEventTarget::Kind::CustomIcon:
        return fmt::format("CustomIcon {}", *target.custom_icon_id());
    case MergeEventTarget::Kind::Metadata:
        return "Metadata " + metadata_text(*target.metadata_field());
    case MergeEventTarget::Kind::DeletionRecord:
        return fmt::format("DeletionRecord {}", *target.deletion_record_id());
    }
    return {};
}

}  // namespace

std::string MergeEvent::debug_string() const
{
    return fmt::format("({}, {})", target_text(target), event_kind_names[static_cast<std::size_t>(kind)]);
}

// Two alternatives carry an entry id: a history conflict, which pairs it with a time, and a plain
// id.
const EntryId* MergeError::entry_id() const
{
    if (const auto* conflict = std::get_if<HistoryConflictData>(&data_))
        return &conflict->entry;
    return std::get_if<EntryId>(&data_);
}

const Timestamp* MergeError::history_time() const
{
    const auto* conflict = std::get_if<HistoryConflictData>(&data_);
    return conflict ? &conflict->time : nullptr;
}

// The accessors are dereferenced unchecked, so kind_ must agree with the alternative in data_.
std::string MergeError::message() const
{
    switch (kind_) {
    case Kind::EntriesDiverged:
        return fmt::format("Entries with UUID {} have the same modification time but have diverged.", *entry_id());
    case Kind::GroupsDiverged:
        return fmt::format("Groups with UUID {} have the same modification time but have diverged.", *group_id());
    case Kind::HistoryConflict:
        return fmt::format("Found history entries with the same timestamp ({}) for entry {}.",
                           merge_time_text(*history_time()), *entry_id());
    case Kind::GroupMove:
        return group_move_error()->message();
    }
    return {};
}

// Times that differ only by a fraction of a second can print alike, although the merge compares
// them as different.
std::string merge_time_text(const Timestamp& time)
{
    return time.whole_seconds().to_display();
}

}  // namespace kdbxmill
