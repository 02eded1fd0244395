#pragma once
// Signatures by a decrypted private key, as an SSH agent answers a signing request.

#include <cstdint>
#include <optional>

#include "ssh/keys/private_key.hpp"

namespace tarnwick::ssh {

// The agent protocol's flags for RSA keys: which SHA-2 hash the client wants.
inline constexpr std::uint32_t rsa_sha2_256_flag = 2;
inline constexpr std::uint32_t rsa_sha2_512_flag = 4;

// The signature blob of the data, or nothing when this key cannot sign here: an RSA key asked
// for without a SHA-2 flag (SHA-1 signatures are never made; 4 wins over 2), a kind other than
// Ed25519, RSA and ECDSA on P-256 or P-384, a key still encrypted, numbers that do not make the
// key its public half names.
std::optional<Bytes> sign_with_key(const SshPrivateKey& key, ByteView data, std::uint32_t flags);

// Whether sign_with_key can sign with keys of this kind at all (ignoring the RSA flags).
bool kind_can_sign(const PublicKey& key);

}  // namespace tarnwick::ssh
