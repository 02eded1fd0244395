#pragma once
// A passkey's public key in the two forms a relying party receives: the COSE key inside the
// attested credential data, and the SubjectPublicKeyInfo DER of the registration response.

#include <cstdint>
#include <vector>

#include "passkey/passkey_key.hpp"

namespace tarnwick::passkey {

struct PublicKeyForms {
    std::vector<std::uint8_t> cose;
    std::vector<std::uint8_t> spki;
};

PublicKeyForms public_key_forms(const PasskeyKey& key);

}  // namespace tarnwick::passkey
