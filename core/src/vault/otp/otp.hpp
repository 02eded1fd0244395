#pragma once
// One-time codes: an entry's otpauth address read into its parameters, and the time-based code
// (RFC 6238) those give at an instant.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::vault {

enum class OtpAlgorithm : std::uint8_t { Sha1, Sha256, Sha512 };

struct OtpParameters {
    std::string label;  // the path without its leading "/"s; takes no part in the code
    kdbxmill::SecretBytes secret;
    std::optional<std::string> issuer;
    std::uint64_t period = 30;  // seconds, at least 1
    std::uint32_t digits = 6;   // at most 19
    OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
};

struct OtpView {
    std::string code;           // `digits` decimal digits ("0" for none)
    std::uint64_t seconds_left = 0;  // 1 ... period
    std::uint64_t period = 0;

    friend bool operator==(const OtpView&, const OtpView&) = default;
};

// Why no code could be made: the text VaultError::Otp carries (shown after "one-time code: ").
struct OtpError {
    std::string text;

    friend bool operator==(const OtpError&, const OtpError&) = default;
};

// The otpauth address (parsed by the URL parser, no base) with its query's "secret", "issuer",
// "period", "digits" and "algorithm"; other names are skipped, a later pair replaces an earlier
// one, and the first refused value ends the reading.
kdbxmill::Result<OtpParameters, OtpError> read_otp_address(std::string_view address);

// The code valid at `now` and the seconds it stays valid.
kdbxmill::Result<OtpView, OtpError> totp_at(const OtpParameters& parameters, const kdbxmill::Timestamp& now);

}  // namespace tarnwick::vault
