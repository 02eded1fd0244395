#pragma once
// SSH public keys and their wire form, the key blob (RFC 4253 section 6.6, RFC 5656, RFC 8709,
// and OpenSSH's security-key kinds) that agents, servers and key lines name keys by.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ssh/keys/ssh_wire.hpp"
#include "util/result.hpp"

namespace tarnwick::ssh {

enum class Curve { P256, P384, P521 };

struct Ed25519Public {
    std::array<std::uint8_t, 32> point{};
    friend bool operator==(const Ed25519Public&, const Ed25519Public&) = default;
};
// Numbers as big-endian magnitudes without leading zeros.
struct RsaPublic {
    Bytes e, n;
    friend bool operator==(const RsaPublic&, const RsaPublic&) = default;
};
struct EcdsaPublic {
    Curve curve = Curve::P256;
    Bytes point;  // SEC1 encoding as the blob carries it
    friend bool operator==(const EcdsaPublic&, const EcdsaPublic&) = default;
};
struct DsaPublic {
    Bytes p, q, g, y;
    friend bool operator==(const DsaPublic&, const DsaPublic&) = default;
};
struct SkEd25519Public {
    std::array<std::uint8_t, 32> point{};
    std::string application;
    friend bool operator==(const SkEd25519Public&, const SkEd25519Public&) = default;
};
struct SkEcdsaPublic {  // always on P-256
    Bytes point;
    std::string application;
    friend bool operator==(const SkEcdsaPublic&, const SkEcdsaPublic&) = default;
};

struct PublicKey {
    std::variant<Ed25519Public, RsaPublic, EcdsaPublic, DsaPublic, SkEd25519Public, SkEcdsaPublic> value;
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", "ssh-dss", "sk-ssh-ed25519@openssh.com", ...
std::string_view algorithm_name(const PublicKey& key);
// "nistp256", "nistp384", "nistp521".
std::string_view curve_name(Curve curve);
std::optional<Curve> curve_named(std::string_view name);
// The algorithm name of ECDSA keys on the curve: "ecdsa-sha2-" and the curve's name.
std::string_view ecdsa_algorithm(Curve curve);

// The key blob: the algorithm name and the key's public parameters.
Bytes public_blob(const PublicKey& key);
// A whole blob; nothing may follow the key.
kdbxmill::Result<PublicKey, KeyError> decode_public_blob(ByteView blob);
// The key's parameters after its algorithm name, as the blob and the private-key format's public
// half both lay them out (the reader stands after the name).
kdbxmill::Result<PublicKey, KeyError> read_public_fields(std::string_view algorithm, SshReader& reader);

}  // namespace tarnwick::ssh
