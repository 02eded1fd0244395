/*
 * Accepts a foreign passkey only after trying its key out. The DER key is parsed, written as PEM
 * into the result, parsed again from that PEM, and then used to sign a fixed text and verify the
 * signature. The first step that fails ends the check with its error, so a returned passkey has
 * passed them all.
 */
#include "passkey/verify_passkey_key.hpp"

#include "passkey/pkcs8.hpp"
#include "passkey/sign.hpp"

namespace tarnwick::passkey {

namespace {

constexpr std::string_view test_text = "Tarnwick checks a passkey";

vault::PasskeyError other(std::string text)
{
    return {vault::PasskeyError::Other{std::move(text)}};
}

}  // namespace

kdbxmill::Result<vault::StoredPasskey, vault::PasskeyError> verify_passkey_key(std::string_view relying_party,
                                                                              std::string_view username,
                                                                              std::span<const std::uint8_t> credential_id,
                                                                              std::span<const std::uint8_t> user_handle,
                                                                              std::span<const std::uint8_t> private_key_der)
{
    // Checked before the key is touched, so a missing name is reported ahead of an unreadable key.
    if (relying_party.empty())
        return kdbxmill::fail(other("no relying party"));
    if (credential_id.empty())
        return kdbxmill::fail(other("no credential ID"));
    vault::StoredPasskey passkey{
        .relying_party = std::string(relying_party),
        .username = std::string(username),
        .credential_id = kdbxmill::SecretBytes(credential_id),
        .user_handle = kdbxmill::SecretBytes(user_handle),
        .private_key_pem = {},
        .backup_eligible = true,
        .backup_state = true,
    };
    {
        const PasskeyKey imported = TRY(passkey_key_from_der(private_key_der));
        passkey.private_key_pem = passkey_key_pem(imported);
    }
    // The signature is made with the key read back from the text, exactly what will be stored.
    const PasskeyKey stored = TRY(parse_passkey_key(passkey.private_key_pem.view()));
    const std::span<const std::uint8_t> message{reinterpret_cast<const std::uint8_t*>(test_text.data()), test_text.size()};
    const auto signature = passkey_sign(stored, message);
    // The signing library's own text is passed on inside Other, beside the fixed texts used here.
    if (!signature)
        return kdbxmill::fail(other(signature.error()));
    if (!passkey_signature_verifies(stored, message, *signature))
        return kdbxmill::fail(other("the key's own signature does not verify"));
    return passkey;
}

}  // namespace tarnwick::passkey
