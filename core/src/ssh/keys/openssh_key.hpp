#pragma once
// The OpenSSH private-key format ("openssh-key-v1" inside "OPENSSH PRIVATE KEY" PEM): read with
// exactly one key, a passphrase-protected key kept enciphered until its passphrase is given, and
// written unencrypted as ssh-keygen writes it (base64 in lines of 70).

#include <cstdint>

#include "ssh/keys/private_key.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

inline constexpr std::string_view openssh_pem_label = "OPENSSH PRIVATE KEY";

// The key of the first "OPENSSH PRIVATE KEY" block; an encrypted key is not decrypted.
kdbxmill::Result<SshPrivateKey, KeyError> read_openssh_private_key(std::string_view text);

// The decrypted key: bcrypt-pbkdf of the passphrase with the key's salt and rounds, then its
// cipher; Decrypted for a key that is not encrypted, Crypto for a wrong passphrase.
kdbxmill::Result<SshPrivateKey, KeyError> decrypt_private_key(const SshPrivateKey& key, ByteView passphrase);

// The key as OpenSSH private-key text, unencrypted (cipher and key derivation "none"); the
// check number of the private section is taken from the public blob, so the same key writes the
// same text. Encrypted for a key that is still enciphered.
kdbxmill::Result<kdbxmill::SecretText, KeyError> write_openssh_private_key(const SshPrivateKey& key);

}  // namespace tarnwick::ssh
