#pragma once
// The shared secret of an otpauth address, read leniently: white space and "-" dropped, ASCII
// letters upper-cased, then base32 (RFC 4648) with "=" read as zero wherever it stands.

#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/otp/otp.hpp"

namespace tarnwick::vault {

// Removes every White_Space character and "-", upper-cases "a" to "z", keeps the rest.
kdbxmill::SecretBytes clean_otp_secret(std::string_view value);

// Up to six trailing "=" do not count; the key is floor(5 x counted characters / 8) bytes.
kdbxmill::Result<kdbxmill::SecretBytes, OtpError> decode_otp_secret(std::string_view cleaned);

}  // namespace tarnwick::vault
