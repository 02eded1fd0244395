#pragma once
// A passkey's private key: ECDSA on P-256 (ES256), Ed25519 (EdDSA) or RSA with PKCS#1 v1.5
// signatures (RS256), the three kinds a site may ask for. The key owns its secret material and
// wipes it when dropped.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "util/secret.hpp"

namespace Botan {
class RSA_PrivateKey;
}

namespace tarnwick::passkey {

// COSE algorithm numbers.
inline constexpr std::int16_t cose_es256 = -7;
inline constexpr std::int16_t cose_eddsa = -8;
inline constexpr std::int16_t cose_rs256 = -257;

// A P-256 secret scalar, big-endian, non-zero and below the group order, with its public point
// 04 ‖ x ‖ y.
struct Es256Key {
    kdbxmill::SecretKey<32> scalar;
    std::array<std::uint8_t, 65> public_point{};
};

// An Ed25519 signing key: the 32-byte seed and the public key that follows from it.
struct EdDsaKey {
    kdbxmill::SecretKey<32> seed;
    std::array<std::uint8_t, 32> public_key{};
};

struct RsaKeyDeleter {
    void operator()(Botan::RSA_PrivateKey* key) const;
};

// A two-prime RSA key; the crypto library's object holds its numbers in wiping storage.
struct Rs256Key {
    std::unique_ptr<Botan::RSA_PrivateKey, RsaKeyDeleter> key;
};

using PasskeyKey = std::variant<Es256Key, EdDsaKey, Rs256Key>;

std::int16_t cose_algorithm(const PasskeyKey& key);

// Whether 32 big-endian bytes are a valid P-256 secret: non-zero and below the group order.
bool is_p256_scalar(std::span<const std::uint8_t, 32> scalar);
// The keys of a scalar (which must pass is_p256_scalar) and of a seed, their public keys computed.
Es256Key es256_key(std::span<const std::uint8_t, 32> scalar);
EdDsaKey eddsa_key(std::span<const std::uint8_t, 32> seed);

}  // namespace tarnwick::passkey
