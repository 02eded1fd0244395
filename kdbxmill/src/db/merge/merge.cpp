// Database::merge: the order of the steps. Each step sees the destination as the steps before it
// left it: icons before the tree, groups before entries, group moves after entries, Meta after
// the tree (it looks up groups), deletion records last, against what finally exists.

#include "db/merge/merge_state.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

Result<MergeLog, MergeError> Database::merge(const Database& source)
{
    if (source.root != root)
        panic("merged databases share their root group id");
    MergeState state(*this, source);
    merge_custom_icons(state);
    create_source_only_groups(state);
    mark_groups_deleted_in_source(state);
    merge_entries(state);
    remove_marked_groups(state);
    TRY(merge_common_groups(state));
    refresh_custom_icon_users(*this);
    merge_metadata(state);
    merge_deletion_records(state);
    return MergeLog{std::move(state.warnings), std::move(state.events)};
}

}  // namespace kdbxmill
