#pragma once
// What the authenticator says about itself: the 37-byte authenticator data, the attested
// credential data of a registration and its "none" attestation object.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::passkey {

namespace flag {
inline constexpr std::uint8_t user_present = 0x01;
inline constexpr std::uint8_t user_verified = 0x04;
inline constexpr std::uint8_t backup_eligible = 0x08;
inline constexpr std::uint8_t backup_state = 0x10;
inline constexpr std::uint8_t attested_data = 0x40;
}  // namespace flag

// The authenticator's fixed AAGUID.
inline constexpr std::array<std::uint8_t, 16> aaguid = {0xfd, 0xb1, 0x41, 0xb2, 0x5d, 0x84, 0x44, 0x3e,
                                                        0x8a, 0x35, 0x46, 0x98, 0xc2, 0x05, 0xa5, 0x02};

using AuthenticatorData = std::array<std::uint8_t, 37>;

// SHA-256 of the relying party id's bytes as given (no case folding), the flags, and a
// signature counter of 0.
AuthenticatorData make_authenticator_data(std::string_view relying_party, std::uint8_t flags);

// The flags of an assertion: user present and verified, with the stored backup flags.
std::uint8_t assertion_flags(bool backup_eligible, bool backup_state);

// The authenticator data with flags 0x5D followed by the AAGUID, the credential id's length
// (two bytes, big-endian), the credential id and the COSE public key.
std::vector<std::uint8_t> attested_authenticator_data(std::string_view relying_party,
                                                      std::span<const std::uint8_t> credential_id,
                                                      std::span<const std::uint8_t> cose_key);

// The CBOR map {"fmt": "none", "attStmt": {}, "authData": <bytes>}, keys in that order.
std::vector<std::uint8_t> none_attestation_object(std::span<const std::uint8_t> authenticator_data);

}  // namespace tarnwick::passkey
