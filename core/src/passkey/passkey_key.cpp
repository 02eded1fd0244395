#include "passkey/passkey_key.hpp"

#include <type_traits>

#include "passkey/botan_keys.hpp"

namespace tarnwick::passkey {

void RsaKeyDeleter::operator()(Botan::RSA_PrivateKey* key) const
{
    delete key;
}

std::int16_t cose_algorithm(const PasskeyKey& key)
{
    return std::visit(
        [](const auto& k) -> std::int16_t {
            using Kind = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<Kind, Es256Key>)
                return cose_es256;
            else if constexpr (std::is_same_v<Kind, EdDsaKey>)
                return cose_eddsa;
            else
                return cose_rs256;
        },
        key);
}

const Botan::EC_Group& p256()
{
    static const Botan::EC_Group group("secp256r1");
    return group;
}

bool is_p256_scalar(std::span<const std::uint8_t, 32> scalar)
{
    const Botan::BigInt value(scalar.data(), scalar.size());
    return !value.is_zero() && value < p256().get_order();
}

Es256Key es256_key(std::span<const std::uint8_t, 32> scalar)
{
    Es256Key key{.scalar = kdbxmill::SecretKey<32>(scalar)};
    const std::vector<std::uint8_t> point = ecdsa_key(key)->public_point().encode(Botan::PointGFp::UNCOMPRESSED);
    std::copy(point.begin(), point.end(), key.public_point.begin());
    return key;
}

EdDsaKey eddsa_key(std::span<const std::uint8_t, 32> seed)
{
    EdDsaKey key{.seed = kdbxmill::SecretKey<32>(seed)};
    const Botan::Ed25519_PrivateKey library_key(Botan::secure_vector<std::uint8_t>(seed.begin(), seed.end()));
    const std::vector<std::uint8_t>& public_key = library_key.get_public_key();
    std::copy(public_key.begin(), public_key.end(), key.public_key.begin());
    return key;
}

std::unique_ptr<Botan::ECDSA_PrivateKey> ecdsa_key(const Es256Key& key)
{
    const Botan::BigInt scalar(key.scalar.data(), key.scalar.size);
    return std::make_unique<Botan::ECDSA_PrivateKey>(blinding_random(), p256(), scalar);
}

std::unique_ptr<Botan::Ed25519_PrivateKey> ed25519_key(const EdDsaKey& key)
{
    return std::make_unique<Botan::Ed25519_PrivateKey>(
        Botan::secure_vector<std::uint8_t>(key.seed.data(), key.seed.data() + key.seed.size));
}

kdbxmill::SecretBytes magnitude_of(const Botan::BigInt& number)
{
    return fixed_width(number, number.bytes());
}

kdbxmill::SecretBytes fixed_width(const Botan::BigInt& number, std::size_t width)
{
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(width);
    out.resize(width);
    number.binary_encode(out.data(), width);
    return out;
}

}  // namespace tarnwick::passkey
