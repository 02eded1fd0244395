/*
 * Signs a passkey sign-in: the stored PEM key is parsed first, so a bad key fails before any data
 * is built, and passkey_sign then gets the assembled message.
 */
#include "passkey/assertion.hpp"

#include "passkey/pkcs8.hpp"
#include "passkey/sign.hpp"

namespace tarnwick::passkey {

kdbxmill::Result<SignedAssertion, std::string> sign_assertion(const vault::StoredPasskey& passkey,
                                                             std::span<const std::uint8_t, 32> client_data_hash)
{
    const auto key = parse_passkey_key(passkey.private_key_pem.view());
    if (!key)
        return kdbxmill::fail(key.error().message());
    SignedAssertion signed_assertion{
        .authenticator_data = make_authenticator_data(
            passkey.relying_party, assertion_flags(passkey.backup_eligible, passkey.backup_state)),
        .signature = {},
    };
    // The message is the 37 bytes of authenticator data, then the 32-byte hash, 69 in all; a
    // verifier rebuilds it in this order.
    std::vector<std::uint8_t> message(signed_assertion.authenticator_data.begin(),
                                      signed_assertion.authenticator_data.end());
    message.insert(message.end(), client_data_hash.begin(), client_data_hash.end());
    signed_assertion.signature = TRY(passkey_sign(*key, message));
    return signed_assertion;
}

}  // namespace tarnwick::passkey
