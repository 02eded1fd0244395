#include <algorithm>
#include <exception>
#include <optional>

#include "passkey/botan_keys.hpp"
#include "passkey/der.hpp"
#include "passkey/pkcs8.hpp"
#include "text/base64_lenient.hpp"

namespace tarnwick::passkey {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::string_view begin_marker = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view end_marker = "-----END PRIVATE KEY-----";
constexpr std::size_t max_rsa_modulus_bytes = 512;

struct PrivateKeyInfo {
    Bytes algorithm;    // the AlgorithmIdentifier's content
    Bytes private_key;  // the privateKey OCTET STRING's content
};

// PrivateKeyInfo (version 0) or OneAsymmetricKey (version 1, which may add the public key):
// attributes and the public key are allowed and not looked at.
std::optional<PrivateKeyInfo> read_private_key_info(Bytes document)
{
    const auto body = der::single(document, der::tag::sequence);
    if (!body)
        return std::nullopt;
    der::Reader reader(*body);
    const auto version_field = reader.next(der::tag::integer);
    const auto version = version_field ? der::small_integer(*version_field) : std::nullopt;
    const auto algorithm = reader.next(der::tag::sequence);
    const auto private_key = reader.next(der::tag::octet_string);
    if (!version || *version > 1 || !algorithm || !private_key)
        return std::nullopt;
    if (reader.next_is(0xA0) && !reader.next())
        return std::nullopt;
    if (*version == 1 && reader.next_is(0x81) && !reader.next())
        return std::nullopt;
    if (!reader.at_end())
        return std::nullopt;
    return PrivateKeyInfo{*algorithm, *private_key};
}

// The AlgorithmIdentifier names exactly this OID, followed by exactly these parameter elements.
bool names_algorithm(Bytes algorithm, Bytes oid, std::optional<der::Element> parameters)
{
    der::Reader reader(algorithm);
    const auto named = reader.next(der::tag::oid);
    if (!named || !der::equal(*named, oid))
        return false;
    if (!parameters)
        return reader.at_end();
    const auto given = reader.next();
    return given && given->tag == parameters->tag && der::equal(given->content, parameters->content) && reader.at_end();
}

std::optional<PasskeyKey> read_p256(const PrivateKeyInfo& info)
{
    if (!names_algorithm(info.algorithm, der::oid::ec_public_key, der::Element{der::tag::oid, der::oid::prime256v1}))
        return std::nullopt;
    const auto body = der::single(info.private_key, der::tag::sequence);
    if (!body)
        return std::nullopt;
    der::Reader reader(*body);
    const auto version_field = reader.next(der::tag::integer);
    const auto scalar_bytes = reader.next(der::tag::octet_string);
    if (!version_field || der::small_integer(*version_field) != 1 || !scalar_bytes || scalar_bytes->empty() ||
        scalar_bytes->size() > 32)
        return std::nullopt;
    if (reader.next_is(der::tag::context(0))) {
        const auto parameters = reader.next(der::tag::context(0));
        const auto curve = parameters ? der::single(*parameters, der::tag::oid) : std::nullopt;
        if (!curve || !der::equal(*curve, der::oid::prime256v1))
            return std::nullopt;
    }
    std::optional<Bytes> embedded_point;
    if (reader.next_is(der::tag::context(1))) {
        const auto public_key = reader.next(der::tag::context(1));
        const auto bits = public_key ? der::single(*public_key, der::tag::bit_string) : std::nullopt;
        if (!bits || bits->empty() || (*bits)[0] != 0)
            return std::nullopt;
        embedded_point = bits->subspan(1);
    }
    if (!reader.at_end())
        return std::nullopt;

    // Encoders that drop the scalar's leading zero bytes are read too.
    kdbxmill::SecretKey<32> scalar;
    std::ranges::copy(*scalar_bytes, scalar.data() + (32 - scalar_bytes->size()));
    if (!is_p256_scalar(scalar.span()))
        return std::nullopt;
    Es256Key key = es256_key(scalar.span());
    if (embedded_point && !der::equal(*embedded_point, key.public_point)) {
        // A compressed point is as good as the uncompressed one, if it is the same point.
        const std::uint8_t prefix = (key.public_point[64] & 1) ? 0x03 : 0x02;
        if (embedded_point->size() != 33 || (*embedded_point)[0] != prefix ||
            !der::equal(embedded_point->subspan(1), std::span(key.public_point).subspan(1, 32)))
            return std::nullopt;
    }
    return PasskeyKey(std::move(key));
}

std::optional<PasskeyKey> read_ed25519(const PrivateKeyInfo& info)
{
    if (!names_algorithm(info.algorithm, der::oid::ed25519, std::nullopt))
        return std::nullopt;
    const auto seed = der::single(info.private_key, der::tag::octet_string);
    if (!seed || seed->size() != 32)
        return std::nullopt;
    return PasskeyKey(eddsa_key(seed->first<32>()));
}

Botan::BigInt number_of(Bytes magnitude)
{
    return Botan::BigInt(magnitude.data(), magnitude.size());
}

std::optional<PasskeyKey> read_rsa(const PrivateKeyInfo& info)
{
    if (!names_algorithm(info.algorithm, der::oid::rsa_encryption, der::Element{der::tag::null, {}}) &&
        !names_algorithm(info.algorithm, der::oid::rsa_encryption, std::nullopt))
        return std::nullopt;
    const auto body = der::single(info.private_key, der::tag::sequence);
    if (!body)
        return std::nullopt;
    der::Reader reader(*body);
    // Version 0 is the two-prime form; version 1 adds more primes, which are refused.
    const auto version_field = reader.next(der::tag::integer);
    if (!version_field || der::small_integer(*version_field) != 0)
        return std::nullopt;
    std::array<Bytes, 8> fields;  // n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod p
    for (Bytes& field : fields) {
        const auto content = reader.next(der::tag::integer);
        const auto magnitude = content ? der::unsigned_integer(*content) : std::nullopt;
        if (!magnitude)
            return std::nullopt;
        field = *magnitude;
    }
    if (!reader.at_end() || fields[0].size() > max_rsa_modulus_bytes)
        return std::nullopt;
    const Botan::BigInt n = number_of(fields[0]), e = number_of(fields[1]), d = number_of(fields[2]);
    const Botan::BigInt p = number_of(fields[3]), q = number_of(fields[4]);
    if (p < 3 || q < 3 || e < 3 || e.is_even() || d.is_zero() || p * q != n)
        return std::nullopt;
    return PasskeyKey(Rs256Key{std::unique_ptr<Botan::RSA_PrivateKey, RsaKeyDeleter>(new Botan::RSA_PrivateKey(p, q, e, d, n))});
}

std::optional<PasskeyKey> read_key(Bytes der)
{
    const auto info = read_private_key_info(der);
    if (!info)
        return std::nullopt;
    if (auto key = read_p256(*info))
        return key;
    if (auto key = read_ed25519(*info))
        return key;
    return read_rsa(*info);
}

vault::PasskeyError unreadable()
{
    return {vault::PasskeyError::UnreadableKey{}};
}

}  // namespace

kdbxmill::Result<PasskeyKey, vault::PasskeyError> passkey_key_from_der(std::span<const std::uint8_t> der)
{
    try {
        if (auto key = read_key(der))
            return std::move(*key);
    } catch (const std::exception&) {
        // The library refused the numbers: as unreadable as any other malformed key.
    }
    return kdbxmill::fail(unreadable());
}

kdbxmill::Result<PasskeyKey, vault::PasskeyError> parse_passkey_key(std::string_view text)
{
    std::size_t start = 0;
    if (const std::size_t begin = text.find(begin_marker); begin != std::string_view::npos)
        start = begin + begin_marker.size();
    std::size_t end = text.size();
    if (const std::size_t last = text.rfind(end_marker); last != std::string_view::npos && last >= start)
        end = last;
    const auto der = text::decode_base64_lenient(text.substr(start, end - start));
    if (!der)
        return kdbxmill::fail(unreadable());
    return passkey_key_from_der(der->span());
}

}  // namespace tarnwick::passkey
