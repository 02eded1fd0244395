#pragma once
// The SSH agent's settings attachment of an entry ("KeeAgent.settings") names the attachment that
// holds the entry's key. When that attachment is renamed, the settings follow it: the text between
// the first <AttachmentName> and its closing tag is replaced, everything else kept character for
// character, in the settings' own encoding and byte-order mark.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::vault {

inline constexpr std::string_view keeagent_settings_name = "KeeAgent.settings";

// The rewritten settings, or none when they do not name `old_name` as the key's attachment (no
// EntrySettings, a SelectedType of "file", another AttachmentName) or cannot be decoded.
std::optional<std::vector<std::uint8_t>> rename_in_keeagent_settings(std::span<const std::uint8_t> settings,
                                                                     std::string_view old_name,
                                                                     std::string_view new_name);

}  // namespace tarnwick::vault
