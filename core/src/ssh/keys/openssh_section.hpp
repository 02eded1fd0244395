#pragma once
// The private section of an OpenSSH private key: two equal check numbers, one key pair with its
// public parts, the comment, and padding 1, 2, 3, ... up to the cipher's block size.

#include <cstdint>

#include "ssh/keys/private_key.hpp"

namespace tarnwick::ssh {

// The section in the clear; the key pair's public parts must be `outer`, the key the file shows
// outside the section (else PublicKey). Unequal check numbers are a Crypto error (the usual sign
// of a wrong passphrase).
kdbxmill::Result<SshPrivateKey, KeyError> read_private_section(ByteView section, const PublicKey& outer,
                                                               std::size_t block_size);

// The section of a decrypted key, padded to blocks of 8, with the check number given.
kdbxmill::Result<kdbxmill::SecretBytes, KeyError> write_private_section(const SshPrivateKey& key,
                                                                        std::uint32_t check);

}  // namespace tarnwick::ssh
