#pragma once
// An imported one-time code written as the otpauth address the entry keeps in its "otp" field.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

struct OtpCode {
    std::span<const std::uint8_t> secret;
    std::uint32_t period = 0;
    std::uint32_t digits = 0;
    std::string_view algorithm;
    std::optional<std::string_view> issuer;
    std::optional<std::string_view> account;
    std::string_view title;  // the label when there is neither issuer nor account
};

// "otpauth://totp/{label}?secret={base32}[&issuer=…]&digits=…&period=…&algorithm=SHA1|SHA256|SHA512",
// or why the code cannot be kept: no secret, a period of zero, digits outside 6 to 8, an unknown
// algorithm ("-" dropped and letters upper-cased before the comparison).
kdbxmill::Result<kdbxmill::SecretText, std::string> import_otp(const OtpCode& code);

// RFC 4648 base32 without "=" padding, into secret storage.
kdbxmill::SecretBytes base32_encode(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::imports
