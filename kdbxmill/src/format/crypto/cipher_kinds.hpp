#pragma once
// The implementations behind Cipher, for the constructors in cipher.cpp and for tests that need
// to place a stream at a given keystream offset.

#include <cstdint>
#include <memory>
#include <span>

#include "format/crypto/cipher.hpp"

namespace kdbxmill {

std::unique_ptr<Cipher> make_plain_cipher();
std::unique_ptr<Cipher> make_aes256_cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv);
std::unique_ptr<Cipher> make_twofish_cipher(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv);
// Salsa20/20: 64-bit nonce and block counter.
std::unique_ptr<Cipher> make_salsa20_cipher(std::span<const std::uint8_t, 32> key,
                                            std::span<const std::uint8_t, 8> nonce);
// ChaCha20 as RFC 8439: 96-bit nonce, 32-bit block counter. start_offset places the stream at a
// keystream byte offset (0 for every real use).
std::unique_ptr<Cipher> make_chacha20_cipher(std::span<const std::uint8_t, 32> key,
                                             std::span<const std::uint8_t, 12> nonce,
                                             std::uint64_t start_offset = 0);

}  // namespace kdbxmill
