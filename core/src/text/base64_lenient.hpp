#pragma once
// Base64 as other programs write passkey data and imported keys: either alphabet, padding
// optional, white space ignored. The decoded bytes are secret (keys, credential ids, handles).

#include <optional>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::text {

// Tab, line feed, form feed, carriage return and space are dropped; "+" reads as "-" and "/" as
// "_"; the rest must be URL-safe base64 whose unused bits in the last symbol are zero. "="
// padding may be left out, but when present it is the full padding at the very end. None for any
// other symbol or an impossible length. The working copy of the text is wiped.
std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text);

}  // namespace tarnwick::text
