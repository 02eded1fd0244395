#pragma once
// The ciphers of passphrase-protected OpenSSH private keys and the key derivation that feeds
// them (bcrypt-pbkdf): what a key names, how long its key, IV, blocks and tag are, and how the
// private section is opened.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ssh/keys/key_error.hpp"
#include "ssh/keys/ssh_wire.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

struct OpensshCipher {
    enum class Mode { None, Cbc, Ctr, Gcm, ChachaPoly };
    std::string_view name;        // as the key file names it
    std::string_view block_name;  // the block cipher beneath (CBC, CTR, GCM)
    Mode mode;
    std::size_t key_length, iv_length, block_size, tag_length;
};

// "none" and the ten ciphers of the format; nothing for any other name.
const OpensshCipher* find_openssh_cipher(std::string_view name);

// bcrypt-pbkdf of the passphrase with the key's salt and rounds, as long as the cipher's key and
// IV together.
kdbxmill::Result<kdbxmill::SecretBytes, KeyError> derive_cipher_key(const OpensshCipher& cipher,
                                                                   ByteView passphrase, ByteView salt,
                                                                   std::uint32_t rounds);

// The private section in the clear: `sealed` is the enciphered section followed by the tag.
// A tag that does not verify is a Crypto error; a section that is not whole blocks a Length error.
kdbxmill::Result<kdbxmill::SecretBytes, KeyError> open_private_section(const OpensshCipher& cipher,
                                                                      ByteView key_and_iv, ByteView sealed);

}  // namespace tarnwick::ssh
