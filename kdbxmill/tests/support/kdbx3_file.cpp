/*
 * Builds a KDBX 3 file from the inside out. write_kdbx3_file compresses the document, cuts it into
 * hashed blocks and puts the start bytes in front; seal_kdbx3 derives the key, encrypts that
 * payload and sets the header before it. Both draw on fixed byte patterns, so the values used for
 * the key and the payload match those stored in the header fields. The smaller functions can also
 * be called alone, to build a file with one part altered.
 */
#include "support/kdbx3_file.hpp"

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/crypto/digest.hpp"
#include "format/crypto/kdf_kinds.hpp"
#include "format/crypto/outer_cipher_id.hpp"
#include "support/bytes.hpp"
#include "util/endian.hpp"

namespace kdbxmill::testing {

namespace {

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

template <class T>
std::vector<std::uint8_t> le(T value)
{
    std::vector<std::uint8_t> bytes;
    append_le<T>(bytes, value);
    return bytes;
}

std::uint32_t inner_stream_id(InnerCipherConfig cipher)
{
    switch (cipher) {
    case InnerCipherConfig::Plain:
        return 0;
    case InnerCipherConfig::Salsa20:
        return 2;
    case InnerCipherConfig::ChaCha20:
        return 3;
    }
    return 0;
}

const std::vector<std::uint8_t>& field_data(const std::vector<Kdbx3Field>& fields, std::uint8_t id)
{
    // The first field with the ID wins. The result refers into `fields`, which must outlive it;
    // the static empty vector keeps the reference valid when no field matches.
    for (const auto& field : fields)
        if (field.id == id)
            return field.data;
    static const std::vector<std::uint8_t> none;
    return none;
}

}  // namespace

std::vector<std::uint8_t> kdbx3_start_bytes()
{
    return filled(32, 0x90);
}

std::vector<std::uint8_t> kdbx3_stream_key()
{
    return filled(32, 0x70);
}

std::vector<Kdbx3Field> kdbx3_fields(const Kdbx3FileRecipe& recipe)
{
    const auto id = outer_cipher_id(recipe.outer_cipher);
    // The compression enumerator's number is stored as it stands, so the enum has to match the
    // file format. ChaCha20 takes a 12-byte IV, the other ciphers here 16 bytes.
    return {
        {2, {id.begin(), id.end()}},
        {3, le<std::uint32_t>(static_cast<std::uint32_t>(recipe.compression))},
        {4, filled(32, 0x10)},
        {5, filled(32, 0x30)},
        {6, le<std::uint64_t>(recipe.rounds)},
        {7, filled(recipe.outer_cipher == OuterCipherConfig::ChaCha20 ? 12 : 16, 0x50)},
        {8, kdbx3_stream_key()},
        {9, kdbx3_start_bytes()},
        {10, le<std::uint32_t>(inner_stream_id(recipe.inner_cipher))},
    };
}

std::vector<std::uint8_t> kdbx3_header(const std::vector<Kdbx3Field>& fields, std::uint16_t minor)
{
    std::vector<std::uint8_t> out;
    append_le<std::uint32_t>(out, 0x9AA2D903);
    append_le<std::uint32_t>(out, 0xB54BFB67);
    append_le<std::uint16_t>(out, minor);
    append_le<std::uint16_t>(out, 3);
    for (const auto& field : fields) {
        out.push_back(field.id);
        // The size has 16 bits, so a field's data must stay below 65536 bytes.
        append_le<std::uint16_t>(out, static_cast<std::uint16_t>(field.data.size()));
        append_bytes(out, field.data);
    }
    out.push_back(0);
    append_le<std::uint16_t>(out, 4);
    append_bytes(out, std::vector<std::uint8_t>{0x0D, 0x0A, 0x0D, 0x0A});
    return out;
}

std::vector<std::uint8_t> kdbx3_blocks(std::span<const std::uint8_t> data, std::size_t block_size)
{
    std::vector<std::uint8_t> out;
    std::uint32_t index = 0;
    // `block_size` must be above zero, as the loop advances by it. Ten bytes in blocks of 4 give
    // blocks 0 to 2 with 4, 4 and 2 bytes.
    for (std::size_t at = 0; at < data.size(); at += block_size) {
        const auto block = data.subspan(at, std::min(block_size, data.size() - at));
        append_le<std::uint32_t>(out, index++);
        append_bytes(out, sha256_slices({block}).span());
        append_le<std::uint32_t>(out, static_cast<std::uint32_t>(block.size()));
        append_bytes(out, block);
    }
    // `index` is now one past the last data block, and 0 for empty data. A zero hash and zero size
    // mark the end.
    append_le<std::uint32_t>(out, index);
    append_bytes(out, std::vector<std::uint8_t>(32, 0));
    append_le<std::uint32_t>(out, 0);
    return out;
}

std::vector<std::uint8_t> seal_kdbx3(const Kdbx3FileRecipe& recipe, const DatabaseKey& key,
                                     std::span<const std::uint8_t> payload)
{
    const auto fields = kdbx3_fields(recipe);
    const SecretKey32 transformed =
        AesKdf(field_data(fields, 5), recipe.rounds).transform_key(key.composite_key().value().span()).value();
    const SecretKey32 master_key = sha256_slices({field_data(fields, 4), transformed.span()});
    auto cipher = outer_cipher_from_config(recipe.outer_cipher, master_key.span(), field_data(fields, 7)).value();
    auto file = kdbx3_header(fields, recipe.minor);
    append_bytes(file, cipher->encrypt(payload).value().span());
    return file;
}

std::vector<std::uint8_t> write_kdbx3_file(const Kdbx3FileRecipe& recipe, const DatabaseKey& key)
{
    const auto document = std::span(reinterpret_cast<const std::uint8_t*>(recipe.document.data()), recipe.document.size());
    const auto compressed = compression_from_config(recipe.compression)->compress(document).value();
    // The start bytes stand outside the blocks and are not compressed. They must equal field 9,
    // which lets a reader tell a wrong key.
    auto payload = kdbx3_start_bytes();
    append_bytes(payload, kdbx3_blocks(compressed.span(), recipe.block_size));
    return seal_kdbx3(recipe, key, payload);
}

}  // namespace kdbxmill::testing
