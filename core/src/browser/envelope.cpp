/*
 * Runs the key exchange and seals and opens messages with the key it leaves behind. exchange_keys
 * draws a server key pair and derives box_key from it and the client's public key; open_message
 * and seal_message use that derived key alone and give none without it. Message and nonce texts
 * pass through decode_base64 first.
 */
#include "browser/envelope.hpp"

#include <mutex>

#include <fmt/format.h>
#include <sodium.h>

#include "util/panic.hpp"
#include "util/random.hpp"

namespace tarnwick::browser {
namespace {

// Threads arriving together wait for the one initialisation. A result of 1 means libsodium was
// already initialised, so only a negative one is a failure.
void ensure_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            kdbxmill::panic("libsodium could not be initialised");
    });
}

}  // namespace

ConnectionKeys exchange_keys(std::string_view client_key_text, const PublicKey& client_public)
{
    ensure_sodium();
    ConnectionKeys keys;
    keys.client_key_text = std::string(client_key_text);
    keys.client_public = client_public;
    if (auto drawn = kdbxmill::os_random_fill(keys.server_secret.span()); !drawn)
        kdbxmill::panic(fmt::format("Error: {}", drawn.error()));
    std::uint8_t* secret = keys.server_secret.data();
    // Clamping makes the scalar a multiple of 8, clears its top bit and sets the next one: a last
    // byte of 0xFF becomes 0x7F, and 0x00 becomes 0x40.
    secret[0] &= 248;
    secret[31] &= 127;
    secret[31] |= 64;
    if (crypto_scalarmult_base(keys.server_public.data(), secret) != 0)
        kdbxmill::panic("the X25519 public key of a fresh secret key could not be derived");
    kdbxmill::SecretKey32 box_key;
    // Failure here depends on the client's key, so it leaves box_key empty instead of stopping the
    // program.
    if (crypto_box_beforenm(box_key.data(), client_public.data(), secret) == 0)
        keys.box_key = box_key;
    return keys;
}

std::string encode_base64(std::span<const std::uint8_t> bytes)
{
    // The length includes the terminating NUL: 32 bytes give 45, of which 44 characters remain.
    const std::size_t room = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(room, '\0');
    sodium_bin2base64(text.data(), room, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(room - 1);  // the terminating NUL
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    ensure_sodium();
    // An upper bound, cut down to the decoded length below: 44 characters get room for 36 bytes
    // and may yield 32.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No characters to ignore and no end pointer: the whole text must be one canonical encoding.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<std::string> increment_nonce(std::string_view nonce_text)
{
    std::optional<Nonce> nonce = decode_base64_exactly<box_nonce_size>(nonce_text);
    if (!nonce)
        return std::nullopt;
    // The carry runs from the first byte on, so FF 00 00 becomes 00 01 00.
    sodium_increment(nonce->data(), nonce->size());
    return encode_base64(*nonce);
}

std::optional<kdbxmill::SecretBytes> open_message(const ConnectionKeys& keys, std::string_view message_text,
                                                  std::string_view nonce_text)
{
    const std::optional<std::vector<std::uint8_t>> sealed = decode_base64(message_text);
    const std::optional<Nonce> nonce = decode_base64_exactly<box_nonce_size>(nonce_text);
    // The size must be checked before the subtraction below, which would wrap for a message
    // shorter than the 16-byte tag. Exactly 16 bytes are allowed and open to an empty plaintext.
    if (!sealed || !nonce || sealed->size() < crypto_box_MACBYTES || !keys.box_key)
        return std::nullopt;
    kdbxmill::SecretBytes plain = kdbxmill::SecretBytes::with_capacity(sealed->size() - crypto_box_MACBYTES);
    plain.resize(sealed->size() - crypto_box_MACBYTES);
    if (crypto_box_open_easy_afternm(plain.data(), sealed->data(), sealed->size(), nonce->data(),
                                     keys.box_key->data()) != 0)
        return std::nullopt;
    return plain;
}

std::optional<std::string> seal_message(const ConnectionKeys& keys, std::span<const std::uint8_t> plaintext,
                                        std::string_view nonce_text)
{
    // The caller must pass a nonce not yet used under this box key, since a second message under
    // the same one would repeat the key stream.
    const std::optional<Nonce> nonce = decode_base64_exactly<box_nonce_size>(nonce_text);
    if (!nonce || !keys.box_key)
        return std::nullopt;
    // Room for the tag in front: 100 bytes seal to 116, which encode to 156 characters.
    std::vector<std::uint8_t> sealed(plaintext.size() + crypto_box_MACBYTES);
    if (crypto_box_easy_afternm(sealed.data(), plaintext.data(), plaintext.size(), nonce->data(),
                                keys.box_key->data()) != 0)
        return std::nullopt;
    return encode_base64(sealed);
}

}  // namespace tarnwick::browser
