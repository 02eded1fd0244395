/*
 * Writes KDBX 4 containers from a recipe and reads them back step by step. write_container lays
 * down the outer header, its hash and its HMAC, then compresses the inner header together with the
 * document, encrypts the result and wraps it in authenticated blocks. read_container unwraps these
 * layers and returns the inner header, the document and the configuration, or the text of the
 * first error. open_error instead runs Database::parse on a file and reduces the outcome to a
 * string.
 */
#include "support/kdbx4_container.hpp"

#include <gtest/gtest.h>

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/crypto/kdf.hpp"
#include "format/database_file.hpp"
#include "util/endian.hpp"

namespace kdbxmill::testing {

std::vector<std::uint8_t> write_container(const ContainerRecipe& recipe, const DatabaseKey& key)
{
    const auto& config = recipe.config;
    const std::vector<std::uint8_t> master_seed(32, 0x11);
    const std::vector<std::uint8_t> iv(config.outer_cipher == OuterCipherConfig::ChaCha20 ? 12 : 16, 0x22);
    const std::vector<std::uint8_t> stream_key(config.inner_cipher == InnerCipherConfig::Plain ? 1 : 32, 0x33);

    std::vector<std::uint8_t> file;
    write_file_signature(file);
    kdbx4_write_outer_header(config.outer_cipher, config.compression, iv, master_seed, config.kdf, recipe.kdf_seed,
                             config.public_custom_data, file);
    // Noted before anything is appended, because the hash and the HMAC both cover the header
    // alone.
    const std::size_t header_length = file.size();
    const auto hash = sha256_slices({std::span(file)});
    file.insert(file.end(), hash.span().begin(), hash.span().end());

    const auto composite = key.composite_key().value();
    // The KDF must get the seed that the outer header stores, or a reader would derive other keys.
    const auto transformed = kdf_from_config(config.kdf, recipe.kdf_seed)->transform_key(composite.span()).value();
    const auto keys = kdbx4_derive_keys(master_seed, transformed.span());
    const auto hmac = kdbx4_header_hmac(std::span(file).first(header_length), keys.hmac_base_key.span());
    file.insert(file.end(), hmac.begin(), hmac.end());

    std::vector<InnerHeaderBody> bodies;
    for (const auto& [is_protected, bytes] : recipe.bodies)
        bodies.push_back({is_protected, bytes});
    SecretBytes inner;
    kdbx4_write_inner_header(config.inner_cipher, stream_key, bodies, inner);
    SecretBytes compressed;
    // Without document runs, the inner header and the document are joined and compressed here.
    // With them, gzip_of_runs builds the compressed data, and the inner header written above
    // becomes the first run unless the recipe brings its own.
    if (recipe.document_runs.empty()) {
        inner.extend(recipe.document);
        compressed = compression_from_config(config.compression)->compress(inner.span()).value();
    } else {
        // The runs end up as gzip data, so the outer header has to announce GZip.
        EXPECT_EQ(config.compression, CompressionConfig::GZip);
        std::vector<GzipRun> runs = recipe.inner_header_runs;
        if (runs.empty())
            runs.push_back({std::string(inner.view())});
        runs.insert(runs.end(), recipe.document_runs.begin(), recipe.document_runs.end());
        compressed = SecretBytes(gzip_of_runs(runs));
    }
    // Damage is done before encryption, so the cipher and the block HMACs match the damaged bytes
    // and the error surfaces at decompression.
    if (recipe.damage_compressed)
        recipe.damage_compressed(compressed);
    auto cipher = outer_cipher_from_config(config.outer_cipher, keys.cipher_key.span(), iv).value();
    const auto ciphertext = cipher->encrypt(compressed.span()).value();
    const auto blocks = kdbx4_write_hmac_block_stream(ciphertext.span(), keys.hmac_base_key.span());
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

Result<OpenedContainer, std::string> read_container(std::span<const std::uint8_t> file, const DatabaseKey& key)
{
    auto text = [](const auto& error) { return error.message(); };
    const auto header = TRY_WITH(kdbx4_parse_outer_header(file), text);
    const auto keys = TRY_WITH(kdbx4_unlock(file, header, key), text);
    // The blocks begin after the header's 32-byte hash and 32-byte HMAC.
    const auto payload = TRY_WITH(
        kdbx4_read_hmac_block_stream(file.subspan(header.header_length + 64), keys.hmac_base_key.span()), text);
    auto crypto_text = [](CryptographyError e) { return std::string(message(e)); };
    auto cipher = TRY_WITH(outer_cipher_from_config(header.outer_cipher, keys.cipher_key.span(), header.outer_iv),
                           crypto_text);
    const auto decrypted = TRY_WITH(cipher->decrypt(payload), crypto_text);
    const auto inflated = TRY_WITH(compression_from_config(header.compression)->decompress(decrypted.span()), text);
    auto inner = TRY_WITH(kdbx4_parse_inner_header(inflated.span()), text);
    std::string document(inflated.view().substr(inner.length));
    // The minor version lies at offset 8, behind two 4-byte signatures. `config` reads from
    // `inner` before the return moves it away.
    DatabaseConfig config{DatabaseVersion::kdb4(load_le<std::uint16_t>(file.subspan(8))), header.outer_cipher,
                          header.compression, inner.inner_cipher, header.kdf, header.public_custom_data};
    return OpenedContainer{std::move(inner), std::move(document), std::move(config)};
}

DatabaseKey password_key(std::string_view password)
{
    DatabaseKey key;
    key.password = SecretText(password);
    return key;
}

std::string open_error(std::span<const std::uint8_t> file, DatabaseKey key)
{
    const auto opened = Database::parse(file, std::move(key), kdbxmill::system_clock());
    // Success gives "opened", so a test can compare one string in either case.
    return opened ? std::string("opened") : opened.error().message();
}

}  // namespace kdbxmill::testing
