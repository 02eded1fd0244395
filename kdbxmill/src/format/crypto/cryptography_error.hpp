#pragma once
// The error of the ciphers and of the key derivation.

#include <cstdint>
#include <string_view>

namespace kdbxmill {

// Variants in declaration order.
enum class CryptographyError : std::uint8_t {
    InvalidLength,  // a key, seed or IV of a size the algorithm does not take
    InvalidPadding, // CBC ciphertext empty, not whole blocks, or badly padded
    Argon2Params,   // Argon2 parameters or salt outside what the function accepts
};

// "Invalid Length", "Padding error", "the Argon2 parameters are out of range"
std::string_view message(CryptographyError error);

}  // namespace kdbxmill
