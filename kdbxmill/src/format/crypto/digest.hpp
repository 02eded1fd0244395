#pragma once
// SHA-256, SHA-512 and HMAC-SHA-256 over a list of byte slices, as if the slices were joined,
// without copying them together. Results are secret-sized holders that wipe themselves: most
// digests here are key material.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "util/secret.hpp"

namespace Botan {
class MessageAuthenticationCode;
}

namespace kdbxmill {

using ByteSlices = std::initializer_list<std::span<const std::uint8_t>>;

SecretKey32 sha256_slices(ByteSlices slices);
SecretKey64 sha512_slices(ByteSlices slices);

// HMAC-SHA-256 under a 64-byte key, which is the hash's block size and so used as the key block
// directly.
std::array<std::uint8_t, 32> hmac_sha256_slices(std::span<const std::uint8_t, 64> key, ByteSlices slices);
// The same over input that comes in pieces.
class HmacSha256 {
public:
    explicit HmacSha256(std::span<const std::uint8_t, 64> key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void update(std::span<const std::uint8_t> piece);
    std::array<std::uint8_t, 32> tag();

private:
    std::unique_ptr<Botan::MessageAuthenticationCode> mac_;
};

// Compares the whole tag whatever the position of a difference; an expected tag of any length
// other than 32 bytes never verifies.
bool hmac_sha256_verify(ByteSlices slices, std::span<const std::uint8_t, 64> key,
                        std::span<const std::uint8_t> expected);

}  // namespace kdbxmill
