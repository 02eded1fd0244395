#pragma once
// The names an import gives custom fields and attachments: reserved names kept clear, and names
// made unique within their entry by numbering.

#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnwick::imports {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The custom field's name for an imported field of this name, taken into `taken`: trimmed of
// White_Space; "Field" when that is empty; "Field: {}" for a name the entry's own fields claim
// ("Title", "otp", "KP2A_URL…", "KeeAgent.settings", "KPEX_…", ...); then "{} 2", "{} 3", … while taken.
std::string import_field_name(NameSet& taken, std::string_view name);

// The name itself while no attachment bears it, else "{stem} ({k}){extension}" for k = 2, 3, …
// (the extension from the last "." on, unless that "." begins the name). Not taken into the set.
std::string unique_attachment_name(const NameSet& taken, std::string_view name);

}  // namespace tarnwick::imports
