#include "format/kdbx4/parse.hpp"

#include "format/crypto/cipher.hpp"
#include "format/compression/compression.hpp"
#include "format/kdbx4/hmac_block_stream.hpp"
#include "format/kdbx4/inner_header.hpp"
#include "format/kdbx4/key_schedule.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/xml_db/document.hpp"
#include "format/xml_db/parse_document.hpp"

namespace kdbxmill {

namespace {

DatabaseOpenError unlock_error(const Kdbx4UnlockError& error)
{
    if (std::holds_alternative<Kdbx4UnlockError::UnexpectedEof>(error.fault))
        return DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof);
    if (std::holds_alternative<Kdbx4UnlockError::HeaderHashMismatch>(error.fault))
        return DatabaseOpenError::format(Kdbx4Error::header_hash_mismatch());
    if (const auto* key = std::get_if<DatabaseKeyError>(&error.fault))
        return DatabaseOpenError::key(*key);
    return DatabaseOpenError::crypto(std::get<CryptographyError>(error.fault));
}

constexpr auto kdbx4_format_error = [](auto error) { return DatabaseOpenError::format(Kdbx4Error{std::move(error)}); };

// The inner header's binaries become the first attachments, moved rather than copied.
std::vector<AttachmentData> attachments_of(std::vector<InnerHeaderBinary>&& binaries)
{
    std::vector<AttachmentData> attachments;
    attachments.reserve(binaries.size());
    for (InnerHeaderBinary& binary : binaries) {
        if (auto* secret = std::get_if<SecretBytes>(&binary.content))
            attachments.push_back(AttachmentData::make_protected(std::move(*secret)));
        else
            attachments.push_back(AttachmentData::make_plain(std::move(std::get<std::vector<std::uint8_t>>(binary.content))));
    }
    return attachments;
}

// The payload decrypted, still compressed. A payload in one block is decrypted where it stands in
// the file; blocks joined are released once it exists.
Result<SecretBytes, DatabaseOpenError> decrypt_kdbx4_payload(std::span<const std::uint8_t> file,
                                                             const Kdbx4OuterHeader& header, const Kdbx4Keys& keys)
{
    const auto blocks =
        TRY_WITH(kdbx4_verified_hmac_blocks(file.subspan(header.header_length + 64), keys.hmac_base_key.span()),
                 kdbx4_format_error);
    auto cipher = TRY_WITH(outer_cipher_from_config(header.outer_cipher, keys.cipher_key.span(), header.outer_iv),
                           DatabaseOpenError::crypto);
    if (blocks.size() == 1)
        return TRY_WITH(cipher->decrypt(blocks.front()), DatabaseOpenError::crypto);
    std::size_t total = 0;
    for (const auto block : blocks)
        total += block.size();
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    for (const auto block : blocks)
        joined.insert(joined.end(), block.begin(), block.end());
    return TRY_WITH(cipher->decrypt(joined), DatabaseOpenError::crypto);
}

}  // namespace

// The payload is inflated as the document is read, never held whole. A fault of the compressed
// data wins over whatever the reading made of the bytes it cut short, as it would if the payload
// had been inflated first: the source is asked before any answer is trusted.
Result<Database, DatabaseOpenError> kdbx4_parse_database(std::span<const std::uint8_t> file, std::uint16_t minor,
                                                         const DatabaseKey& key)
{
    const Kdbx4OuterHeader header = TRY_WITH(kdbx4_parse_outer_header(file), kdbx4_format_error);
    const Kdbx4Keys keys = TRY_WITH(kdbx4_unlock(file, header, key), unlock_error);
    SecretBytes compressed = TRY(decrypt_kdbx4_payload(file, header, keys));
    const auto payload = TRY_WITH(compression_from_config(header.compression)->reader(compressed.span()), DatabaseOpenError::io);
    const auto source_fault = [&]() -> std::optional<DatabaseOpenError> {
        if (auto fault = payload->finish())
            return DatabaseOpenError::io(std::move(*fault));
        return std::nullopt;
    };

    auto inner = kdbx4_parse_inner_header(*payload);
    if (!inner) {
        if (auto fault = source_fault())
            return fail(std::move(*fault));
        return fail(kdbx4_format_error(std::move(inner).error()));
    }
    const auto inner_cipher = inner_cipher_from_config(inner->inner_cipher, inner->stream_key.span());
    auto reading = xml_db::xml_read_database(*payload, attachments_of(std::move(inner->binaries)), *inner_cipher);
    if (auto fault = source_fault())
        return fail(std::move(*fault));
    if (!reading)
        return fail(kdbx4_format_error(std::move(reading).error()));
    compressed.clear();

    const std::uint64_t allowance = GZipCompression::max_inflated_size - payload->inflated();
    Database db = TRY_WITH(std::move(*reading).finish(allowance), kdbx4_format_error);
    db.config = DatabaseConfig{DatabaseVersion::kdb4(minor), header.outer_cipher, header.compression,
                               inner->inner_cipher, header.kdf, header.public_custom_data};
    return db;
}

}  // namespace kdbxmill
