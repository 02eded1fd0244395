/*
 * Lays out the bytes an authenticator returns. make_authenticator_data builds the 37-byte head
 * used for sign-ins and registrations alike; attested_authenticator_data extends it with the new
 * credential, and none_attestation_object wraps finished authenticator data in CBOR.
 */
#include "passkey/authenticator_data.hpp"

#include <algorithm>

#include "passkey/cbor.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::passkey {

AuthenticatorData make_authenticator_data(std::string_view relying_party, std::uint8_t flags)
{
    // Zeroed at the start, so bytes 33 to 36, the counter, stay 0; the digest fills 0 to 31 and
    // the flags take 32.
    AuthenticatorData data{};
    const auto digest = vault::secret_sha256(
        {reinterpret_cast<const std::uint8_t*>(relying_party.data()), relying_party.size()});
    std::ranges::copy(digest.span(), data.begin());
    data[32] = flags;
    return data;
}

std::uint8_t assertion_flags(bool backup_eligible, bool backup_state)
{
    // Both backup flags set give 0x1D, neither gives 0x05.
    return flag::user_present | flag::user_verified | (backup_eligible ? flag::backup_eligible : 0) |
           (backup_state ? flag::backup_state : 0);
}

std::vector<std::uint8_t> attested_authenticator_data(std::string_view relying_party,
                                                      std::span<const std::uint8_t> credential_id,
                                                      std::span<const std::uint8_t> cose_key)
{
    constexpr std::uint8_t registration_flags = flag::user_present | flag::user_verified | flag::backup_eligible |
                                                flag::backup_state | flag::attested_data;
    const AuthenticatorData head = make_authenticator_data(relying_party, registration_flags);
    std::vector<std::uint8_t> data(head.begin(), head.end());
    data.reserve(head.size() + aaguid.size() + 2 + credential_id.size() + cose_key.size());
    data.insert(data.end(), aaguid.begin(), aaguid.end());
    // High byte first: a 300-byte id gives 0x01 0x2C. Only 16 bits are written, so the id may be
    // at most 65535 bytes long.
    data.push_back(static_cast<std::uint8_t>(credential_id.size() >> 8));
    data.push_back(static_cast<std::uint8_t>(credential_id.size()));
    data.insert(data.end(), credential_id.begin(), credential_id.end());
    data.insert(data.end(), cose_key.begin(), cose_key.end());
    return data;
}

std::vector<std::uint8_t> none_attestation_object(std::span<const std::uint8_t> authenticator_data)
{
    std::vector<std::uint8_t> object;
    // The count has to match the three key and value pairs below; the empty map further down is
    // itself the value of attStmt.
    cbor::append_map(object, 3);
    cbor::append_text(object, "fmt");
    cbor::append_text(object, "none");
    cbor::append_text(object, "attStmt");
    cbor::append_map(object, 0);
    cbor::append_text(object, "authData");
    cbor::append_bytes(object, authenticator_data);
    return object;
}

}  // namespace tarnwick::passkey
