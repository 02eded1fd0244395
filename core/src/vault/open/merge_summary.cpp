/*
 * Turns a merge log into lines of text, one for each event and in the log's order, and carries the
 * warnings over. A line joins the verb for the event's kind with a description of its target. Both
 * word tables are indexed by enum value, so their order has to follow the enums.
 */
#include "vault/open/merge_summary.hpp"

#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace tarnwick::vault {

namespace {

using kdbxmill::MergeEventTarget;
using kdbxmill::MetadataField;

// By MergeEventKind.
constexpr std::string_view verbs[] = {"created", "deleted", "moved", "updated"};

// By MetadataField::Kind, custom data aside.
constexpr std::string_view metadata_words[] = {
    "name", "description", "default user name", "colour", "recycle bin", "templates group",
};

std::string metadata_object(const MetadataField& field)
{
    // Custom data has to be caught here: the table below has six words, for the values 0 to 5, and
    // none for this kind.
    if (field.kind() == MetadataField::Kind::CustomDataItem)
        return fmt::format("metadata (custom data {})", field.custom_data_key());
    return fmt::format("metadata ({})", metadata_words[static_cast<std::size_t>(field.kind())]);
}

std::string object_text(const MergeEventTarget& target)
{
    // Each accessor is dereferenced unchecked, so a target must hold the id or field its kind
    // promises. A value outside the listed kinds falls through to empty text.
    switch (target.kind()) {
    case MergeEventTarget::Kind::Entry: return "entry " + target.entry_id()->to_string();
    case MergeEventTarget::Kind::Group: return "group " + target.group_id()->to_string();
    case MergeEventTarget::Kind::CustomIcon: return "a custom icon";
    case MergeEventTarget::Kind::Metadata: return metadata_object(*target.metadata_field());
    case MergeEventTarget::Kind::DeletionRecord: return "deletion record " + target.deletion_record_id()->to_string();
    }
    return {};
}

}  // namespace

std::string merge_change_text(const kdbxmill::MergeEvent& event)
{
    // A further event kind needs its verb in the table first, or the index runs past the end.
    return fmt::format("{} {}", verbs[static_cast<std::size_t>(event.kind)], object_text(event.target));
}

sync::MergeSummary merge_summary(const kdbxmill::MergeLog& log)
{
    sync::MergeSummary summary;
    summary.changes.reserve(log.events.size());
    for (const kdbxmill::MergeEvent& event : log.events)
        summary.changes.push_back(merge_change_text(event));
    summary.warnings = log.warnings;
    return summary;
}

}  // namespace tarnwick::vault
