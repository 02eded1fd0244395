#include "format/kdbx3/parse.hpp"

#include <algorithm>

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdbx3/hashed_block_stream.hpp"
#include "format/kdbx3/outer_header.hpp"
#include "format/crypto/kdf.hpp"
#include "format/xml_db/document.hpp"
#include "format/xml_db/parse_document.hpp"

namespace kdbxmill {

namespace {

constexpr auto format_error = [](auto cause) { return DatabaseOpenError::format(Kdbx3Error{std::move(cause)}); };

// The decrypted payload; its first bytes are the header's stream start bytes, which a wrong key
// would not give.
Result<SecretBytes, DatabaseOpenError> decrypt_payload(std::span<const std::uint8_t> file, const Kdbx3OuterHeader& header,
                                                       const DatabaseKey& key)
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

// The XML document; each buffer is wiped and released as soon as the next exists.
Result<SecretBytes, DatabaseOpenError> open_document(std::span<const std::uint8_t> file, const Kdbx3OuterHeader& header,
                                                     const DatabaseKey& key)
{
    SecretBytes payload = TRY(decrypt_payload(file, header, key));
    SecretBytes blocks = TRY(kdbx3_read_hashed_block_stream(payload.span()));
    payload.clear();
    return TRY_WITH(compression_from_config(header.compression)->decompress(blocks.span()), DatabaseOpenError::io);
}

// The document's text is wiped and released once its records are read: they hold all the model
// is built from.
Result<Database, DatabaseOpenError> read_document(SecretBytes xml, Cipher& inner_cipher)
{
    xml_db::KeePassFile document = TRY_WITH(xml_db::xml_read_document(xml.view()), format_error);
    xml.clear();
    return TRY_WITH(xml_db::xml_document_to_database(std::move(document), {}, inner_cipher), format_error);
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
    const Kdbx3OuterHeader header = TRY_WITH(kdbx3_parse_outer_header(file), format_error);
    // Built before any key work, as the header alone decides it.
    const auto inner_cipher = inner_cipher_from_config(header.inner_cipher, header.protected_stream_key.span());
    SecretBytes xml = TRY(open_document(file, header, key));
    Database db = TRY(read_document(std::move(xml), *inner_cipher));
    db.config = kdbx3_config(minor, header);
    return db;
}

}  // namespace kdbxmill
