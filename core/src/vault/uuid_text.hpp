#pragma once
// Entry and group ids as the front-end and other callers send them: UUID text in any of its
// standard forms.

#include <optional>
#include <string_view>

#include "util/uuid.hpp"

namespace tarnwick::vault {

// 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or behind "urn:uuid:";
// hex digits in either case. None for anything else.
std::optional<kdbxmill::Uuid> parse_uuid_text(std::string_view text);

}  // namespace tarnwick::vault
