/*
 * Assembles a KDB file in two stages. KdbContent appends typed, length-prefixed fields to one byte
 * vector, with its higher-level methods built on field(). write_kdb_file then derives the key from
 * fixed seeds, encrypts the recipe's content and puts the header in front. The recipe's header
 * values are written as given, even where they disagree with the content.
 */
#include "support/kdb_file.hpp"

#include <algorithm>

#include "format/crypto/cipher.hpp"
#include "format/crypto/digest.hpp"
#include "format/crypto/kdf_kinds.hpp"
#include "support/bytes.hpp"
#include "util/endian.hpp"

namespace kdbxmill::testing {

namespace {

const std::array<std::uint8_t, 16> master_seed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::array<std::uint8_t, 16> iv{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                      0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const std::array<std::uint8_t, 32> transform_seed = [] {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(0x40 + i);
    return seed;
}();

// The KDB rule: one element as it is, two hashed together.
SecretKey32 composite_of(const DatabaseKey& key)
{
    // A lone element is used as the 32-byte key directly; hashing it as well would give another
    // key. At least one element must be present.
    const auto elements = key.key_elements().value();
    if (elements.size() == 1)
        return SecretKey32(elements[0].span().first<32>());
    return sha256_slices({elements[0].span(), elements[1].span()});
}

}  // namespace

KdbContent& KdbContent::field(std::uint16_t type, std::span<const std::uint8_t> data)
{
    // Type and size are little-endian: u16(8, 1) appends 08 00 02 00 00 00 01 00.
    append_le<std::uint16_t>(bytes_, type);
    append_le<std::uint32_t>(bytes_, static_cast<std::uint32_t>(data.size()));
    append_bytes(bytes_, data);
    return *this;
}

KdbContent& KdbContent::text(std::uint16_t type, std::string_view text)
{
    // No terminating zero is added; a caller that wants one includes it in `text`.
    return field(type, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

KdbContent& KdbContent::u32(std::uint16_t type, std::uint32_t value)
{
    std::array<std::uint8_t, 4> data{};
    store_le<std::uint32_t>(data, value);
    return field(type, data);
}

KdbContent& KdbContent::u16(std::uint16_t type, std::uint16_t value)
{
    std::array<std::uint8_t, 2> data{};
    store_le<std::uint16_t>(data, value);
    return field(type, data);
}

KdbContent& KdbContent::end()
{
    return field(0xFFFF, {});
}

KdbContent& KdbContent::group(std::uint32_t id, std::string_view name, std::uint16_t level)
{
    return u32(1, id).text(2, name).u16(8, level).end();
}

KdbContent& KdbContent::entry(std::uint32_t group, std::string_view title)
{
    return u32(2, group).text(4, title).text(13, "").text(14, "").end();
}

std::vector<std::uint8_t> write_kdb_file(const KdbFileRecipe& recipe, const DatabaseKey& key)
{
    // The composite key goes through the AES rounds first, and the result is hashed after the
    // master seed to give the cipher key.
    const SecretKey32 transformed =
        AesKdf(transform_seed, recipe.rounds).transform_key(composite_of(key).span()).value();
    const SecretKey32 master_key = sha256_slices({master_seed, transformed.span()});
    auto cipher = outer_cipher_from_config(recipe.twofish ? OuterCipherConfig::Twofish : OuterCipherConfig::AES256,
                                           master_key.span(), iv)
                      .value();
    const auto encrypted = cipher->encrypt(recipe.content).value();
    // Taken over the plain content, so that a reader can check it after decrypting.
    const SecretKey32 real_hash = sha256_slices({recipe.content});

    // The header comes to 124 bytes in this fixed order, and the ciphertext follows at once.
    std::vector<std::uint8_t> file;
    append_le<std::uint32_t>(file, 0x9AA2D903);
    append_le<std::uint32_t>(file, 0xB54BFB65);
    append_le<std::uint32_t>(file, recipe.flags);
    append_le<std::uint32_t>(file, recipe.version);
    append_bytes(file, master_seed);
    append_bytes(file, iv);
    append_le<std::uint32_t>(file, recipe.groups);
    append_le<std::uint32_t>(file, recipe.entries);
    if (recipe.content_hash)
        append_bytes(file, *recipe.content_hash);
    else
        append_bytes(file, real_hash.span());
    append_bytes(file, transform_seed);
    append_le<std::uint32_t>(file, recipe.rounds);
    append_bytes(file, encrypted.span());
    return file;
}

}  // namespace kdbxmill::testing
