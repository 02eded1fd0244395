#pragma once
// Unencrypted PKCS#1 RSA private keys ("RSA PRIVATE KEY" PEM holding an RSAPrivateKey) as SSH
// keys with an empty comment.

#include <string>

#include "ssh/keys/private_key.hpp"

namespace tarnwick::ssh {

inline constexpr std::string_view pkcs1_pem_label = "RSA PRIVATE KEY";

// Errors are display texts: "PKCS#1 version error" for another version than 0 (two primes),
// "PKCS#1 ASN.1 error" for DER that is no RSAPrivateKey, "PKCS#1 cryptographic error" for
// numbers that do not make one key, the PEM reader's text for a broken block.
kdbxmill::Result<SshPrivateKey, std::string> read_pkcs1_private_key(std::string_view text);

}  // namespace tarnwick::ssh
