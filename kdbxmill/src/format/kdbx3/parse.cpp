#include "format/kdbx3/parse.hpp"

#include <algorithm>

#include "format/compression/compression.hpp"
#include "format/crypto/cipher.hpp"
#include "format/crypto/digest.hpp"
#include "format/crypto/kdf.hpp"
#include "format/kdbx3/hashed_block_stream.hpp"
#include "format/kdbx3/outer_header.hpp"
#include "format/kdbx4/kdf_parameters.hpp"
#include "format/xml_db/document.hpp"
#include "format/xml_db/parse_document.hpp"
#include "util/base64.hpp"

namespace kdbxmill {

namespace {

constexpr auto kdbx3_format_error = [](auto cause) { return DatabaseOpenError::format(Kdbx3Error{std::move(cause)}); };

// The decrypted payload; its first bytes are the header's stream start bytes, which a wrong key
// would not give.
Result<SecretBytes, DatabaseOpenError> decrypt_kdbx3_payload(std::span<const std::uint8_t> file,
                                                             const Kdbx3OuterHeader& header, const DatabaseKey& key)
{
    const SecretKey32 composite = TRY_WITH(key.composite_key(), DatabaseOpenError::key);
    const auto kdf = kdf_from_config(AesKdfConfig{header.transform_rounds}, header.transform_seed);
    const SecretKey32 transformed = TRY_WITH(kdf->transform_key(composite.span()), DatabaseOpenError::crypto);
    const SecretKey32 master_key = sha256_slices({header.master_seed, transformed.span()});
    auto cipher = TRY_WITH(outer_cipher_from_config(header.outer_cipher, master_key.span(), header.encryption_iv),
                           DatabaseOpenError::crypto);
    const auto ciphertext = file.subspan(header.header_length);
    SecretBytes payload = TRY_WITH(cipher->decrypt(ciphertext), [&](CryptographyError error) {
        return DatabaseOpenError::unauthenticated_payload(error, ciphertext.size());
    });
    const auto& start = header.stream_start_bytes;
    if (payload.size() < start.size())
        return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof));
    if (!std::equal(start.begin(), start.end(), payload.span().begin()))
        return fail(DatabaseOpenError::key(DatabaseKeyError::of(DatabaseKeyError::Kind::IncorrectKey)));
    return payload;
}

// The payload after its start bytes, still compressed: the blocks' data joined in the decrypted
// payload's own buffer.
Result<SecretBytes, DatabaseOpenError> open_blocks(std::span<const std::uint8_t> file, const Kdbx3OuterHeader& header,
                                                   const DatabaseKey& key)
{
    SecretBytes payload = TRY(decrypt_kdbx3_payload(file, header, key));
    TRY(kdbx3_join_hashed_blocks(payload));
    return payload;
}

// A document that names the hash of its header must name this file's: the header's fields are
// covered by nothing else (a changed stream key would garble every protected value).
Result<void, DatabaseOpenError> check_header_hash(const xml_db::MetaElement& meta, std::span<const std::uint8_t> header_bytes)
{
    if (!meta.header_hash)
        return {};
    const SecretKey32 hash = sha256_slices({header_bytes});
    const auto stored = base64_decode(*meta.header_hash);
    if (!stored || !std::ranges::equal(*stored, hash.span()))
        return fail(kdbx3_format_error(Kdbx3HeaderHashMismatch{}));
    return {};
}

// The document is inflated as it is read, never held whole; a fault of the compressed data wins
// over whatever the reading made of the bytes it cut short. The binaries of `Meta` inflate within
// what the payload left of the open's allowance.
Result<Database, DatabaseOpenError> read_document(std::span<const std::uint8_t> blocks, const Kdbx3OuterHeader& header,
                                                  std::span<const std::uint8_t> header_bytes, Cipher& inner_cipher)
{
    const auto payload = TRY_WITH(compression_from_config(header.compression)->reader(blocks), DatabaseOpenError::io);
    auto reading = xml_db::xml_read_database(*payload, {}, inner_cipher);
    if (auto fault = payload->finish())
        return fail(DatabaseOpenError::io(std::move(*fault)));
    if (!reading)
        return fail(kdbx3_format_error(std::move(reading).error()));
    TRY(check_header_hash(reading->meta(), header_bytes));
    const std::uint64_t allowance = GZipCompression::max_inflated_size - payload->inflated();
    return TRY_WITH(std::move(*reading).finish(allowance), kdbx3_format_error);
}

DatabaseConfig kdbx3_config(std::uint16_t minor, const Kdbx3OuterHeader& header)
{
    DatabaseConfig config;
    config.version = DatabaseVersion::kdb3(minor);
    config.outer_cipher = header.outer_cipher;
    config.compression = header.compression;
    config.inner_cipher = header.inner_cipher;
    config.kdf = AesKdfConfig{header.transform_rounds};
    config.public_custom_data.reset();
    return config;
}

}  // namespace

Result<Database, DatabaseOpenError> kdbx3_parse_database(std::span<const std::uint8_t> file, std::uint16_t minor,
                                                         const DatabaseKey& key)
{
    const Kdbx3OuterHeader header = TRY_WITH(kdbx3_parse_outer_header(file), kdbx3_format_error);
    if (auto error = aes_kdf_rounds_over_limit(header.transform_rounds))
        return fail(kdbx3_format_error(std::move(*error)));
    // Built before any key work, as the header alone decides it.
    const auto inner_cipher = inner_cipher_from_config(header.inner_cipher, header.protected_stream_key.span());
    const SecretBytes blocks = TRY(open_blocks(file, header, key));
    Database db = TRY(read_document(blocks.span(), header, file.first(header.header_length), *inner_cipher));
    db.config = kdbx3_config(minor, header);
    return db;
}

}  // namespace kdbxmill
