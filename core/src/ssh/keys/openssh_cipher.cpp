/*
 * Looks up an OpenSSH cipher by name, derives its key and IV from a passphrase, and deciphers a
 * private section with them. The derived bytes are one run, key first and IV after it, which
 * open_private_section splits by the lengths in the cipher's table row. That function checks all
 * lengths before it hands over to the routine for the mode, so the routines rely on them.
 * Exceptions of the crypto library come out as Crypto errors.
 */
#include "ssh/keys/openssh_cipher.hpp"

#include <botan/cipher_mode.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/pwdhash.h>
#include <botan/stream_cipher.h>

#include <exception>
#include <string>

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

namespace {

using Mode = OpensshCipher::Mode;

// The numbers in a row are the lengths of key, IV, block and tag in bytes. Unenciphered sections
// still have a block size of 8. The 64 bytes for chacha20-poly1305 are two 32-byte keys, of which
// open_chacha_poly uses the first.
constexpr OpensshCipher ciphers[] = {
    {"none", "", Mode::None, 0, 0, 8, 0},
    {"aes128-cbc", "AES-128", Mode::Cbc, 16, 16, 16, 0},
    {"aes192-cbc", "AES-192", Mode::Cbc, 24, 16, 16, 0},
    {"aes256-cbc", "AES-256", Mode::Cbc, 32, 16, 16, 0},
    {"aes128-ctr", "AES-128", Mode::Ctr, 16, 16, 16, 0},
    {"aes192-ctr", "AES-192", Mode::Ctr, 24, 16, 16, 0},
    {"aes256-ctr", "AES-256", Mode::Ctr, 32, 16, 16, 0},
    {"3des-cbc", "TripleDES", Mode::Cbc, 24, 8, 8, 0},
    {"aes128-gcm@openssh.com", "AES-128", Mode::Gcm, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", "AES-256", Mode::Gcm, 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", "", Mode::ChachaPoly, 64, 0, 8, 16},
};

// Deciphers in place and strips no padding, so the length stays the same. The data must be whole
// blocks, which open_private_section has checked.
void open_cbc(const OpensshCipher& cipher, ByteView key, ByteView iv, SecretBytes& data)
{
    const auto mode = Botan::Cipher_Mode::create_or_throw(std::string(cipher.block_name) + "/CBC/NoPadding",
                                                          Botan::DECRYPTION);
    mode->set_key(key.data(), key.size());
    mode->start(iv.data(), iv.size());
    mode->process(data.data(), data.size());
}

void open_ctr(const OpensshCipher& cipher, ByteView key, ByteView iv, SecretBytes& data)
{
    // The IV is the first counter block, counted up as one big-endian number.
    const auto stream = Botan::StreamCipher::create_or_throw("CTR-BE(" + std::string(cipher.block_name) + ")");
    stream->set_key(key.data(), key.size());
    stream->set_iv(iv.data(), iv.size());
    stream->cipher1(data.data(), data.size());
}

Result<SecretBytes, KeyError> open_gcm(const OpensshCipher& cipher, ByteView key, ByteView iv, ByteView sealed)
{
    const auto mode = Botan::Cipher_Mode::create_or_throw(std::string(cipher.block_name) + "/GCM", Botan::DECRYPTION);
    mode->set_key(key.data(), key.size());
    mode->start(iv.data(), iv.size());
    Botan::secure_vector<std::uint8_t> buffer(sealed.begin(), sealed.end());
    try {
        // The buffer holds the text with the tag behind it. finish verifies the tag and cuts it
        // off, leaving only the clear text.
        mode->finish(buffer);
    } catch (const Botan::Invalid_Authentication_Tag&) {
        return fail(KeyError::of(KeyError::Kind::Crypto));
    }
    return SecretBytes(buffer);
}

// OpenSSH's construction for sequence number 0 and no length header: the Poly1305 key is the
// first 32 bytes of ChaCha20's stream under the first half of the key, the text is enciphered
// from the stream's second block on, and the tag covers the enciphered text.
Result<SecretBytes, KeyError> open_chacha_poly(ByteView key, ByteView sealed, std::size_t tag_length)
{
    const std::uint8_t nonce[8] = {};
    const auto stream = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    stream->set_key(key.data(), 32);
    stream->set_iv(nonce, sizeof nonce);
    kdbxmill::SecretKey<32> poly_key;
    // cipher1 combines the stream with what the buffer holds, so poly_key has to start as zeros to
    // end up as the bare stream.
    stream->cipher1(poly_key.data(), poly_key.size);

    const ByteView text = sealed.first(sealed.size() - tag_length);
    const auto poly = Botan::MessageAuthenticationCode::create_or_throw("Poly1305");
    poly->set_key(poly_key.data(), poly_key.size);
    poly->update(text.data(), text.size());
    const auto tag = poly->final();
    // The tag is compared before anything is deciphered, and in constant time, so the duration
    // does not tell how many bytes matched.
    if (!Botan::constant_time_compare(tag.data(), sealed.data() + text.size(), tag_length))
        return fail(KeyError::of(KeyError::Kind::Crypto));

    SecretBytes data(text);
    stream->set_iv(nonce, sizeof nonce);
    // Only 32 bytes of the stream's first 64-byte block were used for the Poly1305 key. The text
    // starts at byte 64, so the stream is set back and moved there instead of simply going on from
    // byte 32.
    stream->seek(64);
    stream->cipher1(data.data(), data.size());
    return data;
}

}  // namespace

// The match is exact. The pointer leads into the static table, so it stays valid and nobody has to
// free it.
const OpensshCipher* find_openssh_cipher(std::string_view name)
{
    for (const OpensshCipher& cipher : ciphers)
        if (cipher.name == name)
            return &cipher;
    return nullptr;
}

Result<SecretBytes, KeyError> derive_cipher_key(const OpensshCipher& cipher, ByteView passphrase, ByteView salt,
                                                std::uint32_t rounds)
{
    if (rounds == 0 || salt.empty())
        return fail(KeyError::of(KeyError::Kind::FormatEncoding));
    // For aes256-ctr this is 32 + 16 = 48 bytes. Key and IV must come from one derivation of the
    // full length, because bcrypt-pbkdf spreads its output over the whole length asked for.
    SecretBytes out = SecretBytes::with_capacity(cipher.key_length + cipher.iv_length);
    out.resize(cipher.key_length + cipher.iv_length);
    try {
        const auto family = Botan::PasswordHashFamily::create_or_throw("Bcrypt-PBKDF");
        family->from_iterations(rounds)->derive_key(out.data(), out.size(),
                                                    reinterpret_cast<const char*>(passphrase.data()),
                                                    passphrase.size(), salt.data(), salt.size());
    } catch (const std::exception&) {
        return fail(KeyError::of(KeyError::Kind::Crypto));
    }
    return out;
}

// Only the modes with a tag can tell a wrong key here. CBC and CTR give meaningless bytes without
// an error, so the caller has to find that out when it parses the section.
Result<SecretBytes, KeyError> open_private_section(const OpensshCipher& cipher, ByteView key_and_iv, ByteView sealed)
{
    if (key_and_iv.size() != cipher.key_length + cipher.iv_length || sealed.size() < cipher.tag_length)
        return fail(KeyError::of(KeyError::Kind::Length));
    // Tag bytes do not count: with aes256-gcm, 176 sealed bytes are 160 of text, ten blocks of 16,
    // and a tag of 16. The size check above keeps this subtraction from wrapping round.
    if ((sealed.size() - cipher.tag_length) % cipher.block_size != 0)
        return fail(KeyError::of(KeyError::Kind::Length));
    const ByteView key = key_and_iv.first(cipher.key_length);
    const ByteView iv = key_and_iv.subspan(cipher.key_length);
    try {
        switch (cipher.mode) {
        case Mode::None: return SecretBytes(sealed);
        case Mode::Gcm: return open_gcm(cipher, key, iv, sealed);
        case Mode::ChachaPoly: return open_chacha_poly(key, sealed, cipher.tag_length);
        case Mode::Cbc:
        case Mode::Ctr: break;
        }
        SecretBytes data(sealed);
        if (cipher.mode == Mode::Cbc)
            open_cbc(cipher, key, iv, data);
        else
            open_ctr(cipher, key, iv, data);
        return data;
    } catch (const std::exception&) {
        return fail(KeyError::of(KeyError::Kind::Crypto));
    }
}

}  // namespace tarnwick::ssh
