#pragma once
// The edit record the front-end sends for a group. Applying it stamps no time.

#include <cstdint>
#include <optional>
#include <string>

#include "db/types/group_handle.hpp"

namespace tarnwick::vault {

struct GroupEdit {
    std::optional<std::string> name;   // written as it is, also when empty
    std::optional<std::string> notes;  // the empty text removes the notes
    std::optional<std::uint64_t> icon;  // a built-in icon number; a custom icon is released
};

void apply_group_edit(const kdbxmill::GroupMut& group, const GroupEdit& edit);

}  // namespace tarnwick::vault
