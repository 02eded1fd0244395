#pragma once
// The working state of one call of Database::merge, shared by its steps: the log being built, the
// groups marked for removal, the attachment bookkeeping and the parked group moves. Created at the
// start of the call and dropped at its end.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/merge/attachment_remap.hpp"
#include "db/merge/merge_log.hpp"
#include "db/types/database.hpp"

namespace kdbxmill {

struct MergeState {
    MergeState(Database& destination_, const Database& source_) : destination(destination_), source(source_) {}

    Database& destination;
    const Database& source;

    std::vector<std::string> warnings;
    std::vector<MergeEvent> events;
    std::vector<GroupId> groups_to_remove;  // marked in step 4, removed in step 8
    AttachmentRemap attachments;
    std::vector<std::pair<GroupId, GroupId>> parked_moves;  // (group, target), in recorded order

    template <class... Args>
    void warn(fmt::format_string<Args...> text, Args&&... args)
    {
        warnings.push_back(fmt::format(text, std::forward<Args>(args)...));
    }

    void log(MergeEventTarget target, MergeEventKind kind) { events.push_back(MergeEvent{std::move(target), kind}); }
};

// The steps, in the order Database::merge runs them; each sees the destination as the steps before
// it left it.
void merge_custom_icons(MergeState& state);                 // 1
void create_source_only_groups(MergeState& state);          // 2, 3
void mark_groups_deleted_in_source(MergeState& state);      // 4
void merge_entries(MergeState& state);                      // 5, 6, 7
void remove_marked_groups(MergeState& state);               // 8 (after dropping unused attachments)
Result<void, MergeError> merge_common_groups(MergeState& state);  // 9, 10
void refresh_custom_icon_users(Database& db);
void merge_metadata(MergeState& state);                     // 11
void merge_deletion_records(MergeState& state);             // 12

}  // namespace kdbxmill
