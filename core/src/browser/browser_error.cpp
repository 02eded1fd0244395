/*
 * Turns a protocol error code into its text by position in a table. The empty rows must stay:
 * dropping one would shift every later text to the wrong code, and the array would still compile
 * with an empty last row.
 */
#include "browser/browser_error.hpp"

#include <array>

namespace tarnwick::browser {
namespace {

// Indexed by code minus one.
constexpr std::array<std::string_view, browser_error_count> texts{
    "Database not opened",
    "Database hash not available",
    "Client public key not received",
    "Cannot decrypt message",
    "",
    "Action cancelled or denied",
    "Message encryption failed.",
    "KeePassXC association failed, try again",
    "",
    "",
    "",
    "Incorrect action",
    "Empty message received",
    "No URL provided",
    "No logins found",
    "No groups found",
    "Cannot create new group",
    "No valid UUID provided",
    "",
    "",
    "Credential is excluded",
    "Passkeys request canceled",
    "",
    "Empty public key",
    "Invalid URL provided",
    "",
    "Effective domain is not a valid domain",
    "Origin and RP ID do not match",
    "No supported algorithms were provided",
    "Wait for timer to expire",
    "Unknown passkeys error",
    "Challenge is shorter than required minimum length",
    "user.id does not match the required length",
    "Username or password cannot contain references",
};

}  // namespace

std::string_view browser_error_text(BrowserError error)
{
    const std::uint8_t code = browser_error_code(error);
    // Code 4 reads texts[3], "Cannot decrypt message". The range is checked first because the
    // enum's type can also hold 0 or 200, and 0 would index far outside the array.
    return code >= 1 && code <= browser_error_count ? texts[code - 1] : std::string_view{};
}

}  // namespace tarnwick::browser
