#include "passkey/new_passkey.hpp"

#include <exception>

#include "passkey/botan_keys.hpp"
#include "passkey/botan_random.hpp"
#include "passkey/pkcs8.hpp"
#include "passkey/public_key.hpp"

namespace tarnwick::passkey {

namespace {

using KeyResult = kdbxmill::Result<PasskeyKey, vault::PasskeyError>;

vault::PasskeyError other(std::string text)
{
    return {vault::PasskeyError::Other{std::move(text)}};
}

KeyResult new_es256(kdbxmill::RandomSource& random)
{
    kdbxmill::SecretKey<32> scalar;
    do {
        if (const auto filled = random.fill(scalar.span()); !filled)
            return kdbxmill::fail(other(filled.error()));
    } while (!is_p256_scalar(scalar.span()));
    return PasskeyKey(es256_key(scalar.span()));
}

KeyResult new_eddsa(kdbxmill::RandomSource& random)
{
    kdbxmill::SecretKey<32> seed;
    if (const auto filled = random.fill(seed.span()); !filled)
        return kdbxmill::fail(other(filled.error()));
    return PasskeyKey(eddsa_key(seed.span()));
}

KeyResult new_rs256(kdbxmill::RandomSource& random)
{
    BotanRandom library_random(random);
    try {
        return PasskeyKey(Rs256Key{std::unique_ptr<Botan::RSA_PrivateKey, RsaKeyDeleter>(
            new Botan::RSA_PrivateKey(library_random, rsa_bits, 65537))});
    } catch (const std::exception& error) {
        return kdbxmill::fail(other(library_random.failure().value_or(error.what())));
    }
}

KeyResult new_key(std::int16_t algorithm, kdbxmill::RandomSource& random)
{
    switch (algorithm) {
    case cose_es256: return new_es256(random);
    case cose_eddsa: return new_eddsa(random);
    default: return new_rs256(random);
    }
}

}  // namespace

std::optional<std::int16_t> choose_algorithm(std::span<const std::int64_t> algorithms)
{
    if (algorithms.empty())
        return cose_es256;
    for (const std::int64_t algorithm : algorithms)
        if (algorithm == cose_rs256 || algorithm == cose_eddsa || algorithm == cose_es256)
            return static_cast<std::int16_t>(algorithm);
    return std::nullopt;
}

kdbxmill::Result<NewPasskey, vault::PasskeyError> new_passkey_key(std::string_view relying_party,
                                                                  std::string_view username,
                                                                  std::span<const std::uint8_t> user_handle,
                                                                  std::span<const std::int64_t> algorithms,
                                                                  kdbxmill::RandomSource& random)
{
    const auto algorithm = choose_algorithm(algorithms);
    if (!algorithm)
        return kdbxmill::fail(vault::PasskeyError{vault::PasskeyError::NoAlgorithm{}});
    const PasskeyKey key = TRY(new_key(*algorithm, random));

    kdbxmill::SecretBytes credential_id = kdbxmill::SecretBytes::with_capacity(credential_id_size);
    credential_id.resize(credential_id_size);
    if (const auto filled = random.fill(credential_id.span()); !filled)
        return kdbxmill::fail(other(filled.error()));

    const PublicKeyForms public_key = public_key_forms(key);
    constexpr std::uint8_t stored_flags = flag::user_present | flag::user_verified | flag::backup_eligible |
                                          flag::backup_state;
    NewPasskey made{
        .passkey =
            vault::StoredPasskey{
                .relying_party = std::string(relying_party),
                .username = std::string(username),
                .credential_id = std::move(credential_id),
                .user_handle = kdbxmill::SecretBytes(user_handle),
                .private_key_pem = passkey_key_pem(key),
                .backup_eligible = true,
                .backup_state = true,
            },
        .attestation_object = {},
        .authenticator_data = make_authenticator_data(relying_party, stored_flags),
        .public_key = public_key.spki,
        .algorithm = *algorithm,
    };
    made.attestation_object = none_attestation_object(
        attested_authenticator_data(relying_party, made.passkey.credential_id.span(), public_key.cose));
    return made;
}

}  // namespace tarnwick::passkey
