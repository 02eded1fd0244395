#pragma once
// The seal of one page's command bridge: what crosses between the page and the shell is AES-256-GCM
// ciphertext under a key only the two ends hold, so the browser engine's own buffers of the
// messages (in this process and in the page's) carry nothing a lock has to wipe.
//
// The handshake: the page sends its ECDH P-256 public key (65 bytes, uncompressed); the shell
// answers with its own public key and a 32-byte random salt (97 bytes). Both derive the key with
// HKDF-SHA-256 over the shared secret (the point's x coordinate), the salt and the fixed info text.
//
// A call: counter (8 bytes, big-endian, from 1, each greater than the last one opened) and the
// ciphertext with its 16-byte tag; nonce = 00 00 00 01 and the counter; the additional data is the
// command's name. A reply: the ciphertext with its tag under nonce 00 00 00 02 and the counter of
// the call it answers; the additional data says whether it is a value or an error. Every call has
// at most one reply, so no nonce repeats under a key.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

inline constexpr std::string_view bridge_seal_info = "tarnwick bridge seal 1";
inline constexpr std::size_t bridge_public_key_size = 65;
inline constexpr std::size_t bridge_salt_size = 32;
inline constexpr std::size_t bridge_counter_size = 8;
inline constexpr std::size_t bridge_tag_size = 16;
// The additional data of a reply.
inline constexpr std::string_view bridge_value_data = "value";
inline constexpr std::string_view bridge_error_data = "error";

// A call opened: its counter (the reply's nonce) and its arguments.
struct OpenedCall {
    std::uint64_t counter = 0;
    kdbxmill::SecretBytes args;
};

class BridgeSeal {
public:
    struct Accepted;
    // Answers a page's handshake: the session and the handshake's answer (the shell's public key
    // and the salt). Fails on a key that is not a point of the curve.
    static kdbxmill::Result<Accepted, std::string> accept(std::span<const std::uint8_t> page_public_key);

    BridgeSeal(BridgeSeal&&) noexcept;
    BridgeSeal& operator=(BridgeSeal&&) noexcept;
    ~BridgeSeal();

    // Opens one call of `command`; refuses a counter not above the last opened one and a message
    // that does not authenticate (the counter then stays where it was).
    kdbxmill::Result<OpenedCall, std::string> open(std::string_view command, std::span<const std::uint8_t> sealed);
    // The reply to the call of `counter`: a value or an error's text.
    std::vector<std::uint8_t> seal(std::uint64_t counter, bool error, std::span<const std::uint8_t> plain);

    // Wipes the key: nothing sealed under it opens any more, here or from what was left behind.
    void wipe();
    bool wiped() const;

private:
    struct Keys;
    explicit BridgeSeal(std::unique_ptr<Keys> keys);
    std::unique_ptr<Keys> keys_;
    std::uint64_t last_counter_ = 0;
};

struct BridgeSeal::Accepted {
    BridgeSeal seal;
    std::vector<std::uint8_t> answer;  // the shell's public key, then the salt
};

// The nonce of a call (direction 1) or of a reply (direction 2).
std::array<std::uint8_t, 12> bridge_nonce(std::uint32_t direction, std::uint64_t counter);

}  // namespace tarnwick::app
