#pragma once
// An unencrypted PKCS#8 private key (DER) as an OpenSSH key attachment: Ed25519 keys become
// "id_ed25519", RSA keys "id_rsa"; the key text is written unencrypted with the given comment.
// Imports of SSH keys store what this gives as the entry's key attachment.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

struct OpensshAttachment {
    kdbxmill::SecretText text;  // "-----BEGIN OPENSSH PRIVATE KEY-----" ... with a final line feed
    std::string name;           // "id_ed25519" or "id_rsa"
};

inline constexpr std::string_view not_ed25519_or_rsa_text = "not an Ed25519 or RSA key";

// Errors are display texts: "not an Ed25519 or RSA key" for anything else (EC keys, DER that is
// no PKCS#8 key), or the text of the part that failed.
kdbxmill::Result<OpensshAttachment, std::string> pkcs8_to_openssh_attachment(std::span<const std::uint8_t> der,
                                                                             std::string_view comment);

}  // namespace tarnwick::ssh
