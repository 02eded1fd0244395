#pragma once
// A JSON string's body as written, already checked (escapes well formed, surrogates paired,
// UTF-8 valid), with its escapes undone: into a wiping buffer for values, which may be secrets,
// and into plain text for member names.

#include <string>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::app {

void unescape_value(std::string_view raw, bool escaped, kdbxmill::SecretBytes& out);
void unescape_key(std::string_view raw, bool escaped, std::string& out);

}  // namespace tarnwick::app
