#pragma once
// Making a passkey for a site: a key pair of the first algorithm it accepts, a random credential
// id, the COSE key in the attested credential data of a "none" attestation object, and the
// public key as the registration response carries it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "passkey/authenticator_data.hpp"
#include "util/random.hpp"
#include "util/result.hpp"
#include "vault/edit/passkey_fields.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::passkey {

inline constexpr std::size_t credential_id_size = 32;
inline constexpr unsigned rsa_bits = 2048;

struct NewPasskey {
    vault::StoredPasskey passkey;  // both backup flags set
    std::vector<std::uint8_t> attestation_object;
    AuthenticatorData authenticator_data;  // flags 0x1D, no attested data
    std::vector<std::uint8_t> public_key;  // SubjectPublicKeyInfo DER
    std::int16_t algorithm = 0;
};

// The first of -257 (RS256), -8 (EdDSA) and -7 (ES256) in the site's order; ES256 for an empty
// list; none when the list names only other algorithms.
std::optional<std::int16_t> choose_algorithm(std::span<const std::int64_t> algorithms);

// The text arguments are taken as they are: the caller has checked them. Key material, the
// credential id and every other draw come from `random`; its failure, or the RSA generator's, is
// Other with that text and leaves nothing behind.
kdbxmill::Result<NewPasskey, vault::PasskeyError> new_passkey_key(std::string_view relying_party,
                                                                  std::string_view username,
                                                                  std::span<const std::uint8_t> user_handle,
                                                                  std::span<const std::int64_t> algorithms,
                                                                  kdbxmill::RandomSource& random);

}  // namespace tarnwick::passkey
