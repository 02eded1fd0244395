// Database::save: the only writer, always KDBX 4.1, with every seed, IV and stream key drawn
// afresh. It refuses to write what its own reader would refuse to open: a save that "succeeds"
// into an unopenable file locks the user out.

#include <array>

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/database_file.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "format/kdbx4/kdf_parameters.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/crypto/kdf.hpp"
#include "format/xml_db/write_document.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

struct Draws {
    std::array<std::uint8_t, 32> master_seed{};
    std::vector<std::uint8_t> outer_iv;
    SecretBytes stream_key;
    std::array<std::uint8_t, 32> kdf_seed{};
};

// Each value by a request of its own, in the file's order of need.
Result<Draws, DatabaseSaveError> draw(const DatabaseConfig& config, RandomSource& random)
{
    Draws d;
    d.outer_iv.resize(config.outer_cipher == OuterCipherConfig::ChaCha20 ? 12 : 16);
    d.stream_key.resize(config.inner_cipher == InnerCipherConfig::Plain ? 1 : 32);
    TRY_WITH(random.fill(d.master_seed), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.outer_iv), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.stream_key.span()), DatabaseSaveError::random);
    TRY_WITH(random.fill(d.kdf_seed), DatabaseSaveError::random);
    return d;
}

// The settings go through the reader's own limits, so the two can never disagree.
Result<void, DatabaseSaveError> check_kdf_settings(const KdfConfig& kdf)
{
    const std::array<std::uint8_t, 32> any_seed{};
    TRY_WITH(kdf_parameters_from_dictionary(kdf_parameters_dictionary(kdf, any_seed)), DatabaseSaveError::kdf_settings);
    return {};
}

// The inner header and the document, as the payload to compress; refused when the reader would
// not inflate it.
Result<std::vector<SecretBytes>, DatabaseSaveError> inner_payload(const Database& db, const Draws& draws)
{
    // The document follows the inner header in the same buffer.
    const std::vector<const AttachmentData*> binaries = xml_db::binaries_in_order(db.attachments);
    std::vector<InnerHeaderBody> bodies;
    bodies.reserve(binaries.size());
    for (const AttachmentData* binary : binaries)
        bodies.push_back({binary->is_protected(), binary->bytes()});
    const std::uint64_t header_size =
        TRY_WITH(kdbx4_inner_header_size(draws.stream_key.size(), bodies), DatabaseSaveError::attachment_too_large);
    const bool gzip = db.config.compression == CompressionConfig::GZip;
    if (gzip && header_size > GZipCompression::max_inflated_size)
        return fail(DatabaseSaveError::payload_too_large(header_size));
    SecretBytes header = SecretBytes::with_capacity(header_size);
    kdbx4_write_inner_header(db.config.inner_cipher, draws.stream_key.span(), bodies, header);
    if (header.size() != header_size)
        panic("inner header size miscounted");

    const auto inner_cipher = inner_cipher_from_config(db.config.inner_cipher, draws.stream_key.span());
    xml_db::XmlDump dump = TRY(xml_db::xml_write_document(db, *inner_cipher, std::move(header)));
    if (gzip && dump.size() > GZipCompression::max_inflated_size)
        return fail(DatabaseSaveError::payload_too_large(dump.size()));
    return std::move(dump.pieces);
}

// Signature and outer header, the part that the header hash and HMAC cover.
std::vector<std::uint8_t> outer_header(const DatabaseConfig& config, const Draws& draws)
{
    std::vector<std::uint8_t> header;
    write_file_signature(header);
    kdbx4_write_outer_header(config.outer_cipher, config.compression, draws.outer_iv, draws.master_seed, config.kdf,
                             draws.kdf_seed, config.public_custom_data, header);
    return header;
}

void append(std::vector<std::uint8_t>& destination, std::span<const std::uint8_t> bytes)
{
    destination.insert(destination.end(), bytes.begin(), bytes.end());
}

Result<Kdbx4Keys, DatabaseSaveError> derive_keys(const DatabaseConfig& config, const Draws& draws,
                                                 const DatabaseKey& key)
{
    const SecretKey32 composite = TRY_WITH(key.composite_key(), DatabaseSaveError::key);
    const SecretKey32 transformed = TRY_WITH(kdf_from_config(config.kdf, draws.kdf_seed)->transform_key(composite.span()),
                                             DatabaseSaveError::cryptography);
    return kdbx4_derive_keys(draws.master_seed, transformed.span());
}

Result<std::vector<std::uint8_t>, DatabaseSaveError> block_stream(const DatabaseConfig& config, const Draws& draws,
                                                                  const Kdbx4Keys& keys, std::vector<SecretBytes>&& payload)
{
    std::vector<std::span<const std::uint8_t>> slices;
    slices.reserve(payload.size());
    for (const SecretBytes& piece : payload)
        slices.push_back(piece.span());
    SecretBytes compressed = TRY_WITH(compression_from_config(config.compression)->compress(slices),
                                      DatabaseSaveError::io);
    payload.clear();
    auto cipher = TRY_WITH(outer_cipher_from_config(config.outer_cipher, keys.cipher_key.span(), draws.outer_iv),
                           DatabaseSaveError::cryptography);
    const SecretBytes ciphertext = TRY_WITH(cipher->encrypt(compressed.span()), DatabaseSaveError::cryptography);
    compressed.clear();
    return kdbx4_write_hmac_block_stream(ciphertext.span(), keys.hmac_base_key.span());
}

// The document is built before any key work and before anything is written, so that a database
// the reader would refuse costs no key derivation and leaves the destination as it was.
Result<void, DatabaseSaveError> kdbx4_save(const Database& db, std::vector<std::uint8_t>& destination,
                                           const DatabaseKey& key, RandomSource& random)
{
    const DatabaseConfig& config = db.config;
    if (config.version != DatabaseVersion::kdb4(1))
        return fail(DatabaseSaveError::of(DatabaseSaveError::Kind::UnsupportedVersion));
    TRY(check_kdf_settings(config.kdf));
    const Draws draws = TRY(draw(config, random));
    std::vector<SecretBytes> payload = TRY(inner_payload(db, draws));

    const std::vector<std::uint8_t> header = outer_header(config, draws);
    const SecretKey32 hash = sha256_slices({std::span(header)});
    append(destination, header);
    append(destination, hash.span());
    const Kdbx4Keys keys = TRY(derive_keys(config, draws, key));
    append(destination, kdbx4_header_hmac(header, keys.hmac_base_key.span()));
    const std::vector<std::uint8_t> blocks = TRY(block_stream(config, draws, keys, std::move(payload)));
    append(destination, blocks);
    return {};
}

}  // namespace

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key) const
{
    OsRandom random;
    return kdbx4_save(*this, destination, key, random);
}

Result<void, DatabaseSaveError> Database::save(std::vector<std::uint8_t>& destination, DatabaseKey key,
                                               RandomSource& random) const
{
    return kdbx4_save(*this, destination, key, random);
}

}  // namespace kdbxmill
