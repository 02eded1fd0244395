#pragma once
// The value of the Authorization header for HTTP Basic authentication.

#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::sync {

// "Basic " and the Base64 (standard alphabet, padded, one line) of the UTF-8 bytes of the user
// name, ":" and the password. Nothing is checked: a colon in the user name, non-ASCII text and
// empty texts are encoded as they are. Every working copy is wiped; only the result holds them.
kdbxmill::SecretBytes basic_authorization(std::string_view username, std::string_view password);

}  // namespace tarnwick::sync
