#pragma once
// The "KeeAgent.settings" attachment that other KDBX programs' SSH agents keep beside an entry's
// key, and that this program reads and writes the same way: whether the key may be used, and
// whether it lies in another attachment of the entry or in a file. The document is read with
// plain searches for a handful of tags and written from a fixed template; what the program does
// not know passes through a rename untouched.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ssh {

inline constexpr std::string_view keeagent_settings_name = "KeeAgent.settings";

struct KeeAgentSettings {
    enum class Location { Attachment, File };
    bool allow = false;                        // AllowUseOfSshKey begins with T or t
    Location location = Location::Attachment;  // File only for a SelectedType of exactly "file"
    std::string name;                          // AttachmentName or FileName; empty when missing
};

// None for bytes that do not decode or a text without "<EntrySettings".
std::optional<KeeAgentSettings> read_keeagent_settings(std::span<const std::uint8_t> bytes);

// The text of the first element with the tag, trimmed of white space and with the five XML
// entities decoded (&amp; last); the empty text for a self-closing tag that has no start tag
// beside it; none when the start tag or its end tag is missing.
std::optional<std::string> settings_tag_text(std::string_view text, std::string_view tag);

// "&", "<", ">" and the double quote escaped; the apostrophe kept.
std::string xml_escape(std::string_view text);

// The settings document for a key in the attachment of that name: UTF-16 little-endian with the
// byte-order mark.
std::vector<std::uint8_t> keeagent_settings_xml(std::string_view key_attachment_name);

// The settings with their AttachmentName changed to the new name, in the encoding they came in;
// none when they do not name `old_name` as the key's attachment (or name a file).
std::optional<std::vector<std::uint8_t>> rename_in_keeagent_settings(std::span<const std::uint8_t> bytes,
                                                                     std::string_view old_name,
                                                                     std::string_view new_name);

}  // namespace tarnwick::ssh
