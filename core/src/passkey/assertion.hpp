#pragma once
// Signing a sign-in: the authenticator data with the stored backup flags, and the signature over
// it followed by the client data hash. The signature counter stays 0, so nothing is written.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "passkey/authenticator_data.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/edit/passkey_fields.hpp"

namespace tarnwick::passkey {

struct SignedAssertion {
    AuthenticatorData authenticator_data;
    std::vector<std::uint8_t> signature;
};

// What a sign-in answers with.
struct AssertionData {
    kdbxmill::SecretBytes user_handle;  // possibly empty
    kdbxmill::SecretBytes credential_id;
    AuthenticatorData authenticator_data;
    std::vector<std::uint8_t> signature;
};

// Fails (with the reason, for diagnostics only) when the stored key cannot be read or signing
// fails; the parsed key is wiped when it is dropped.
kdbxmill::Result<SignedAssertion, std::string> sign_assertion(const vault::StoredPasskey& passkey,
                                                             std::span<const std::uint8_t, 32> client_data_hash);

}  // namespace tarnwick::passkey
