#pragma once
// SSH private keys as this program holds them between reading a key text and signing with it:
// the public key, the comment and the key pair, or the private half still enciphered as the
// OpenSSH format stores a passphrase-protected key. Secret parts live in wiping buffers.

#include <cstdint>
#include <string>
#include <variant>

#include "ssh/keys/public_key.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

// Private numbers are kept as the mpint contents the key text holds (sign byte and all), so that
// a key is written back as it was read and its numbers are checked where they are used.
struct Ed25519Pair {
    kdbxmill::SecretKey<32> seed;
};
struct RsaPair {
    kdbxmill::SecretBytes d, iqmp, p, q;
};
struct EcdsaPair {
    kdbxmill::SecretBytes scalar;
};
struct DsaPair {
    kdbxmill::SecretBytes x;
};
// Security-key kinds: the device holds the key; the file holds a handle to it.
struct SecurityKeyPair {
    std::uint8_t flags = 0;
    kdbxmill::SecretBytes key_handle;
    Bytes reserved;
};
// The private section as stored: cipher and key derivation names, the derivation's options, and
// the enciphered section followed by the cipher's tag (if it has one).
struct EncryptedPart {
    std::string cipher;
    std::string kdf;
    Bytes kdf_options;
    Bytes sealed;
};

struct SshPrivateKey {
    PublicKey public_key;
    std::string comment;  // empty while encrypted: the comment lies in the private section
    std::variant<Ed25519Pair, RsaPair, EcdsaPair, DsaPair, SecurityKeyPair, EncryptedPart> pair;

    bool is_encrypted() const { return std::holds_alternative<EncryptedPart>(pair); }
};

// The key's public blob has exactly these bytes.
bool public_blob_equals(const SshPrivateKey& key, ByteView blob);

}  // namespace tarnwick::ssh
