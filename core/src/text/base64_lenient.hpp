#pragma once
// Base64 as other programs hand it over: white space inside ignored, the standard and the
// URL-safe alphabet both accepted (also mixed), "=" padding optional. Used for passkey credential
// ids, user handles and keys from imports and from the browser.

#include <optional>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::text {

// Spaces, tabs, line feeds, form feeds and carriage returns are dropped; then "+" and "/" read as
// "-" and "_". None for any other character, "=" anywhere but after the last group, more "=" than
// that group lacks, a last group of one character, or unused low bits that are not zero. The
// cleaned copy is wiped whatever the result.
std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text);

}  // namespace tarnwick::text
