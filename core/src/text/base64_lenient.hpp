#pragma once
// Base64 as passkey data arrives from pages and other programs: either alphabet, padding or not,
// white space anywhere. The decoded bytes are secrets (private keys, user handles).

#include <optional>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::text {

// Tab, line feed, form feed, carriage return and space are dropped, "+" reads as "-" and "/" as
// "_", and the rest is URL-safe base64 with up to two "=" at its end. None for any other
// character, a length no encoding has, or unused bits of the last character that are not zero.
// The working copy of the text is wiped before it is released.
std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text);

}  // namespace tarnwick::text
