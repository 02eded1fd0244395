/*
 * Translates between the outer cipher setting and its 16-byte UUID through one table, searched by
 * bytes one way and indexed by enumerator value the other.
 */
#include "format/crypto/outer_cipher_id.hpp"

#include <algorithm>
#include <array>

namespace kdbxmill {

namespace {

struct CipherUuid {
    OuterCipherConfig cipher;
    std::array<std::uint8_t, 16> uuid;
};

// In the order of the enumeration's tags.
constexpr std::array<CipherUuid, 3> cipher_uuids{{
    {OuterCipherConfig::AES256, {0x31, 0xC1, 0xF2, 0xE6, 0xBF, 0x71, 0x43, 0x50, 0xBE, 0x58, 0x05, 0x21, 0x6A, 0xFC, 0x5A, 0xFF}},
    {OuterCipherConfig::Twofish, {0xAD, 0x68, 0xF2, 0x9F, 0x57, 0x6F, 0x4B, 0xB9, 0xA3, 0x6A, 0xD4, 0x7A, 0xF9, 0x65, 0x34, 0x6C}},
    {OuterCipherConfig::ChaCha20, {0xD6, 0x03, 0x8A, 0x2B, 0x8B, 0x6F, 0x4C, 0xB5, 0xA5, 0x24, 0x33, 0x9A, 0x31, 0xDB, 0xB5, 0x9A}},
}};

}  // namespace

std::optional<OuterCipherConfig> outer_cipher_from_id(std::span<const std::uint8_t> id)
{
    // The four-iterator std::equal compares lengths too, so an empty or 15-byte id matches
    // nothing.
    for (const auto& known : cipher_uuids)
        if (std::equal(id.begin(), id.end(), known.uuid.begin(), known.uuid.end()))
            return known.cipher;
    return std::nullopt;
}

std::span<const std::uint8_t, 16> outer_cipher_id(OuterCipherConfig cipher)
{
    // Needs row order to follow enumerator values: Twofish is 1, so row 1.
    return cipher_uuids[static_cast<std::size_t>(cipher)].uuid;
}

}  // namespace kdbxmill
