/*
 * Writes the parts present in a group edit and skips absent ones; empty notes are reset instead of
 * stored as empty text.
 */
#include "vault/edit/group_edit.hpp"

namespace tarnwick::vault {

void apply_group_edit(const kdbxmill::GroupMut& group, const GroupEdit& edit)
{
    if (edit.name)
        group->name = *edit.name;
    if (edit.notes) {
        if (edit.notes->empty())
            group->notes.reset();
        else
            group->notes = *edit.notes;
    }
    if (edit.icon)
        group.set_icon(*edit.icon);
}

}  // namespace tarnwick::vault
