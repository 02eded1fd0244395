#pragma once
// Which private-key texts the program reads: OpenSSH private keys (encrypted ones stay
// enciphered: no passphrase is taken here) and unencrypted PKCS#1 RSA keys. Every failure is a
// display text.

#include <string>

#include "ssh/keys/private_key.hpp"

namespace tarnwick::ssh {

namespace load_key_text {
inline constexpr std::string_view not_text = "the key file is not text";
inline constexpr std::string_view unknown_format = "not an OpenSSH or PEM private key";
inline constexpr std::string_view old_encrypted_pem =
    "this key is in the old encrypted PEM format; convert it with `ssh-keygen -p -f <file>`, which writes the "
    "OpenSSH format";
}  // namespace load_key_text

// The key in the bytes of a key file or attachment.
kdbxmill::Result<SshPrivateKey, std::string> load_private_key(ByteView bytes);

}  // namespace tarnwick::ssh
