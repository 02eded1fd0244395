#pragma once
// What an edit's one-time-code text makes of an entry's "otp" field: an otpauth address is kept
// as given, a base32 secret is turned into the address of a six-digit, thirty-second TOTP.

#include <optional>
#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

inline constexpr std::string_view otp_field_name = "otp";

// None for the empty text (the field is to be removed). Otherwise the text trimmed of white
// space: kept when it begins with "otpauth://", else read as a base32 secret (" " and "-" dropped,
// letters upper-cased, trailing "=" dropped, at least 16 characters of A-Z and 2-7) and built into
// an address whose label and issuer are the percent-encoded label. Anything else is refused with
// a Message. Every working copy of the secret is wiped.
kdbxmill::Result<std::optional<kdbxmill::SecretText>, VaultError> otp_field_value(std::string_view given,
                                                                                  std::string_view label);

}  // namespace tarnwick::vault
