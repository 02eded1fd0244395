// The time-based code of RFC 6238: HMAC of the time step, dynamic truncation of RFC 4226.

#include <array>
#include <memory>

#include <botan/hash.h>
#include <botan/mac.h>
#include <fmt/format.h>

#include "util/panic.hpp"
#include "vault/otp/otp.hpp"
#include "vault/otp/otp_limits.hpp"

namespace tarnwick::vault {

namespace {

// block_size is in bytes: hmac() hashes any key longer than it before use. The name goes to Botan
// alone for that hash and inside "HMAC(...)" for the MAC.
struct Hash {
    const char* name;
    std::size_t block_size;
};

Hash hash_of(OtpAlgorithm algorithm)
{
    switch (algorithm) {
    case OtpAlgorithm::Sha1: return {"SHA-1", 64};
    case OtpAlgorithm::Sha256: return {"SHA-256", 64};
    case OtpAlgorithm::Sha512: return {"SHA-512", 128};
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    kdbxmill::panic("unknown one-time-code algorithm");
}

// HMAC over the key as given; a key longer than the hash's block is hashed first, as HMAC itself
// does, so the MAC's own key length limit is never met.
Botan::secure_vector<std::uint8_t> hmac(OtpAlgorithm algorithm, std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message)
{
    const Hash hash = hash_of(algorithm);
    try {
        Botan::secure_vector<std::uint8_t> short_key(key.begin(), key.end());
        // Strictly longer: with SHA-1 a 64-byte key is used as it is, while a 65-byte one is
        // replaced by its 20-byte digest.
        if (key.size() > hash.block_size)
            short_key = Botan::HashFunction::create_or_throw(hash.name)->process(key.data(), key.size());
        const auto mac = Botan::MessageAuthenticationCode::create_or_throw(fmt::format("HMAC({})", hash.name));
        mac->set_key(short_key);
        return mac->process(message.data(), message.size());
    } catch (const std::exception&) {
        kdbxmill::panic("HMAC could not be computed");
    }
}

std::uint64_t power_of_ten(std::uint32_t exponent)
{
    // 64 bits wide because ten digits already need 10,000,000,000, which 32 bits cannot hold.
    std::uint64_t value = 1;
    for (std::uint32_t i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

}  // namespace

kdbxmill::Result<OtpView, OtpError> totp_at(const OtpParameters& parameters, const kdbxmill::Timestamp& now)
{
    TRY(check_otp_period(parameters.period));
    TRY(check_otp_digits(parameters.digits));
    // A negative time would wrap to a huge count in the unsigned cast below.
    if (now.unix_seconds() < 0)
        return kdbxmill::fail(OtpError{"second time provided was later than self"});
    const auto seconds = static_cast<std::uint64_t>(now.unix_seconds());

    const std::uint64_t counter = seconds / parameters.period;
    std::array<std::uint8_t, 8> message{};
    // The counter is written highest byte first: second 59 with a period of 30 gives counter 1, so
    // only message[7] is nonzero.
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    const auto mac = hmac(parameters.algorithm, parameters.secret.span(), message);

    // The offset is 0 to 15, so the last byte read is at most mac[18], within even SHA-1's 20
    // bytes.
    const std::size_t offset = mac.back() & 0x0F;
    // Clearing the top bit keeps the number below 2^31, so no sign question arises.
    const std::uint32_t number = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    const std::uint64_t code = number % power_of_ten(parameters.digits);
    // Leading zeros are part of the code: 1234 with six digits becomes "001234". The seconds left
    // run from the full period down to 1: with a period of 30, second 59 leaves 30 - 29 = 1 and
    // second 60 leaves 30.
    return OtpView{fmt::format("{:0{}}", code, parameters.digits), parameters.period - seconds % parameters.period,
                   parameters.period};
}

}  // namespace tarnwick::vault
