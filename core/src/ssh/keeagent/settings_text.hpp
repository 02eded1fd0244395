#pragma once
// The text encodings a "KeeAgent.settings" attachment comes in: UTF-16 of either byte order with
// a byte-order mark, UTF-8 with or without one, and UTF-16 little-endian without a mark (told by
// a zero second byte). A rewrite keeps the encoding it found.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ssh {

enum class SettingsEncoding { Utf8, Utf8Marked, Utf16Le, Utf16LeMarked, Utf16BeMarked };

struct SettingsText {
    std::string text;  // UTF-8
    SettingsEncoding encoding = SettingsEncoding::Utf8;
};

// The encoding by the first bytes, then the text: an unpaired surrogate or invalid UTF-8 gives
// none; a trailing odd byte of UTF-16 is ignored; no bytes give the empty text.
std::optional<SettingsText> decode_settings_text(std::span<const std::uint8_t> bytes);

// The text in the encoding, with its byte-order mark if it has one.
std::vector<std::uint8_t> encode_settings_text(std::string_view text, SettingsEncoding encoding);

}  // namespace tarnwick::ssh
