#pragma once
// Public suffixes of host names, from the public-suffix list (libpsl's built-in list, its private
// section kept, and the list's implicit rule that any unlisted top-level name is a suffix).

#include <optional>
#include <string_view>

namespace tarnwick::passkey {

// The longest public suffix the lower-case ASCII name ends with ("co.uk" for "a.example.co.uk",
// "github.io" for "user.github.io"); none when the list gives it none.
std::optional<std::string_view> public_suffix(std::string_view name);

}  // namespace tarnwick::passkey
