/*
 * Turns a passkey's public half into the COSE map and the SubjectPublicKeyInfo DER.
 * public_key_forms picks a builder by the key's kind. The builder writes the COSE pairs first,
 * then assembles an algorithm identifier and hands it with the key bits to spki. The DER is put
 * together in SecretBytes and copied into a plain vector at the end, since the result holds public
 * data only.
 */
#include "passkey/public_key.hpp"

#include <span>

#include "passkey/botan_keys.hpp"
#include "passkey/cbor.hpp"
#include "passkey/der.hpp"

namespace tarnwick::passkey {

namespace {

// COSE key labels and values.
constexpr std::int64_t kty = 1, alg = 3, crv_or_n = -1, x_or_e = -2, y = -3;
constexpr std::int64_t kty_okp = 1, kty_ec2 = 2, kty_rsa = 3, crv_p256 = 1, crv_ed25519 = 6;

std::vector<std::uint8_t> public_bytes(const kdbxmill::SecretBytes& bytes)
{
    return {bytes.data(), bytes.data() + bytes.size()};
}

// Works on a clone because the key bits must follow the algorithm inside one outer sequence. For
// P-256, 21 bytes of algorithm and 68 of bit string under a 2-byte header give 91.
kdbxmill::SecretBytes spki(const kdbxmill::SecretBytes& algorithm, std::span<const std::uint8_t> key)
{
    kdbxmill::SecretBytes content = algorithm.clone();
    der::append_bits(content, key);
    return der::wrap(der::tag::sequence, content);
}

PublicKeyForms es256_forms(const Es256Key& key)
{
    const auto& point = key.public_point;
    // The 65-byte uncompressed point is a marker byte, then x at 1 to 32 and y at 33 to 64. COSE
    // wants the coordinates apart, while the DER below takes the point whole, marker included.
    const std::span<const std::uint8_t> x = std::span(point).subspan(1, 32), y_coordinate = std::span(point).subspan(33);
    PublicKeyForms forms;
    cbor::append_map(forms.cose, 5);
    // Labels and values alternate, so these six numbers are three of the five pairs announced
    // above; x and y are the others. The count must change with the pairs or the CBOR becomes
    // malformed.
    for (const std::int64_t number : {kty, kty_ec2, alg, std::int64_t{cose_es256}, crv_or_n, crv_p256})
        cbor::append_int(forms.cose, number);
    cbor::append_int(forms.cose, x_or_e);
    cbor::append_bytes(forms.cose, x);
    cbor::append_int(forms.cose, y);
    cbor::append_bytes(forms.cose, y_coordinate);

    kdbxmill::SecretBytes algorithm;
    der::append(algorithm, der::tag::oid, der::oid::ec_public_key);
    der::append(algorithm, der::tag::oid, der::oid::prime256v1);
    forms.spki = public_bytes(spki(der::wrap(der::tag::sequence, algorithm), point));
    return forms;
}

PublicKeyForms eddsa_forms(const EdDsaKey& key)
{
    PublicKeyForms forms;
    cbor::append_map(forms.cose, 4);
    // Seven numbers: three full pairs and the label of the fourth, whose value is the byte string
    // that follows.
    for (const std::int64_t number : {kty, kty_okp, alg, std::int64_t{cose_eddsa}, crv_or_n, crv_ed25519, x_or_e})
        cbor::append_int(forms.cose, number);
    cbor::append_bytes(forms.cose, key.public_key);

    kdbxmill::SecretBytes algorithm;
    der::append(algorithm, der::tag::oid, der::oid::ed25519);
    forms.spki = public_bytes(spki(der::wrap(der::tag::sequence, algorithm), key.public_key));
    return forms;
}

PublicKeyForms rs256_forms(const Rs256Key& key)
{
    const kdbxmill::SecretBytes n = magnitude_of(key.key->get_n()), e = magnitude_of(key.key->get_e());
    PublicKeyForms forms;
    cbor::append_map(forms.cose, 4);
    for (const std::int64_t number : {kty, kty_rsa, alg, std::int64_t{cose_rs256}, crv_or_n})
        cbor::append_int(forms.cose, number);
    // The value 0 would be the one byte 00; RSA numbers are never 0, but the rule costs nothing.
    const std::uint8_t zero[] = {0};
    cbor::append_bytes(forms.cose, n.empty() ? std::span<const std::uint8_t>(zero) : n.span());
    cbor::append_int(forms.cose, x_or_e);
    cbor::append_bytes(forms.cose, e.empty() ? std::span<const std::uint8_t>(zero) : e.span());

    kdbxmill::SecretBytes algorithm;
    der::append(algorithm, der::tag::oid, der::oid::rsa_encryption);
    // RSA's algorithm identifier carries an explicit NULL parameter; the Ed25519 one has no
    // parameters.
    der::append(algorithm, der::tag::null, {});
    kdbxmill::SecretBytes numbers;
    der::append_unsigned(numbers, n.span());
    der::append_unsigned(numbers, e.span());
    forms.spki = public_bytes(spki(der::wrap(der::tag::sequence, algorithm), der::wrap(der::tag::sequence, numbers).span()));
    return forms;
}

}  // namespace

PublicKeyForms public_key_forms(const PasskeyKey& key)
{
    if (const auto* es256 = std::get_if<Es256Key>(&key))
        return es256_forms(*es256);
    if (const auto* eddsa = std::get_if<EdDsaKey>(&key))
        return eddsa_forms(*eddsa);
    // With the other two kinds ruled out, std::get would throw if the variant held anything but an
    // RSA key.
    return rs256_forms(std::get<Rs256Key>(key));
}

}  // namespace tarnwick::passkey
