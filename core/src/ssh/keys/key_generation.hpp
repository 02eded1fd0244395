#pragma once
// New key pairs for key entries, written as unencrypted OpenSSH private-key text with their
// comment inside the private section.

#include <optional>
#include <string>
#include <string_view>

#include "util/random.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

enum class SshKind { Ed25519, Rsa4096, EcdsaP384 };

// The kinds by their names in commands: "ed25519", "rsa4096", "ecdsa-p384".
std::optional<SshKind> ssh_kind_named(std::string_view name);

// Every random byte comes from the source: an Ed25519 key from a 32-byte seed; an RSA key of 4096
// bits, two primes, exponent 65537; an ECDSA P-384 key from 48 bytes read as a big-endian scalar,
// drawn again while it is zero or not below the curve's order. A failing source's text is the
// error.
kdbxmill::Result<kdbxmill::SecretText, std::string> generate_ssh_key(SshKind kind, std::string_view comment,
                                                                     kdbxmill::RandomSource& random);

}  // namespace tarnwick::ssh
