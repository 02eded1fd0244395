#pragma once
// The protocol's envelope: NaCl's public-key box (X25519, HSalsa20, XSalsa20-Poly1305) laid out
// as tweetnacl's nacl.box lays it out, the 16-byte tag first, then the ciphertext; keys, nonces
// and sealed messages travel as standard base64 with padding, read strictly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::browser {

inline constexpr std::size_t box_key_size = 32;
inline constexpr std::size_t box_nonce_size = 24;

using PublicKey = std::array<std::uint8_t, box_key_size>;
using Nonce = std::array<std::uint8_t, box_nonce_size>;

// What one key exchange leaves on a connection. The secret key and the box key derived from it
// are wiped when the keys are dropped or replaced.
struct ConnectionKeys {
    std::string client_key_text;  // the client's "publicKey" exactly as it came
    PublicKey server_public{};
    kdbxmill::SecretKey32 server_secret;
    PublicKey client_public{};
    // The shared key of the two; none when the client's key gives none (a point of small
    // order), and then nothing opens or seals.
    std::optional<kdbxmill::SecretKey32> box_key;
};

// A fresh key pair from the system's random source (clamped as an X25519 secret key) for the
// client's public key. A failing random source stops the program ("Error: {}").
ConnectionKeys exchange_keys(std::string_view client_key_text, const PublicKey& client_public);

// Standard base64 with padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);
// Canonical padding, zero trailing bits, no white space; none for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// The text decoded into exactly N bytes, or none.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_base64_exactly(std::string_view text)
{
    const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(text);
    if (!bytes || bytes->size() != N)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

// The nonce plus one, read as a little-endian number of 24 bytes (all 0xFF wraps to all zero),
// as base64; none for a text that is not base64 of 24 bytes.
std::optional<std::string> increment_nonce(std::string_view nonce_text);

// The plaintext of a sealed message; none when either text does not decode, the nonce is not
// 24 bytes, the message is shorter than its tag, or the box does not open.
std::optional<kdbxmill::SecretBytes> open_message(const ConnectionKeys& keys, std::string_view message_text,
                                                  std::string_view nonce_text);
// The plaintext sealed under the nonce, as base64; none when the nonce is not base64 of 24 bytes
// or the keys cannot seal.
std::optional<std::string> seal_message(const ConnectionKeys& keys, std::span<const std::uint8_t> plaintext,
                                        std::string_view nonce_text);

}  // namespace tarnwick::browser
