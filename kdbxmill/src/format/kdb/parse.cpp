/*
 * Turns the bytes of a KDB file and a key into a Database. The header supplies seeds, IV, round
 * count and record counts; the key is transformed, mixed with the master seed and used to decrypt
 * what follows the header. The result must match the header's hash before a record is read from
 * it. Groups are read before entries from one shared cursor, because entries come later in the
 * content and look up their group in the map the groups produce. The first error ends the work and
 * drops the partly built database.
 */
#include "format/kdb/parse.hpp"

#include <algorithm>

#include "format/crypto/cipher.hpp"
#include "format/crypto/digest.hpp"
#include "format/kdb/header.hpp"
#include "format/kdb/records.hpp"
#include "format/crypto/kdf.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

constexpr std::uint32_t aes_flag = 0x2;
constexpr std::uint32_t twofish_flag = 0x8;

DatabaseOpenError key_error(DatabaseKeyError::Kind kind)
{
    return DatabaseOpenError::key(DatabaseKeyError::of(kind));
}

// One key element is the composite key itself; more are hashed together in their order.
Result<SecretKey32, DatabaseOpenError> kdb_composite_key(const DatabaseKey& key)
{
    const auto elements = TRY_WITH(key.key_elements(), DatabaseOpenError::key);
    if (elements.size() > 1)
        return sha256_slices({elements[0].span(), elements[1].span()});
    // An XML key file may hold data of another size; alone it cannot serve as the key.
    if (elements[0].size() != 32)
        return fail(key_error(DatabaseKeyError::Kind::InvalidKeyFile));
    // first<32>() needs at least 32 bytes, which the size check above has established.
    return SecretKey32(elements[0].span().first<32>());
}

// AES-256 wins when both flags are set.
Result<OuterCipherConfig, DatabaseOpenError> cipher_from_flags(std::uint32_t flags)
{
    if (flags & aes_flag)
        return OuterCipherConfig::AES256;
    if (flags & twofish_flag)
        return OuterCipherConfig::Twofish;
    return fail(DatabaseOpenError::format(KdbError::invalid_fixed_cipher_id(flags)));
}

struct Content {
    SecretBytes bytes;  // checked against the header's hash
    OuterCipherConfig cipher;
};

Result<Content, DatabaseOpenError> decrypt_content(std::span<const std::uint8_t> file, const KdbHeader& header,
                                                   const DatabaseKey& key)
{
    const SecretKey32 composite = TRY(kdb_composite_key(key));
    const auto kdf = kdf_from_config(AesKdfConfig{header.transform_rounds}, header.transform_seed);
    const SecretKey32 transformed = TRY_WITH(kdf->transform_key(composite.span()), DatabaseOpenError::crypto);
    // The master seed goes in before the transformed key; the other order would give another hash
    // and so another master key.
    const SecretKey32 master_key = sha256_slices({header.master_seed, transformed.span()});
    // The flags are judged only after the key derivation, the order other readers of the format keep.
    const OuterCipherConfig cipher_config = TRY(cipher_from_flags(header.flags));
    auto cipher = outer_cipher_from_config(cipher_config, master_key.span(), header.encryption_iv);
    // Key and IV have their sizes fixed by their types, 32 and 16 bytes, so a cipher that cannot
    // be built counts as a programming error and not as a bad file.
    if (!cipher)
        panic("Database key correctly derived");
    // kdb_parse_header has already refused a file under 124 bytes, so subspan stays in range; a
    // file of exactly 124 bytes gives an empty ciphertext.
    const auto ciphertext = file.subspan(KdbHeader::length);
    SecretBytes content = TRY_WITH((*cipher)->decrypt(ciphertext), [&](CryptographyError error) {
        return DatabaseOpenError::unauthenticated_payload(error, ciphertext.size());
    });
    // Tested before the hash, so that empty content is reported as a short file and not as a wrong
    // key.
    if (content.empty())
        return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof));
    const SecretKey32 hash = sha256_slices({content.span()});
    if (!std::equal(header.content_hash.begin(), header.content_hash.end(), hash.span().begin()))
        return fail(key_error(DatabaseKeyError::Kind::IncorrectKey));
    return Content{std::move(content), cipher_config};
}

DatabaseConfig kdb_config(const KdbHeader& header, OuterCipherConfig cipher)
{
    DatabaseConfig config;
    // The low 16 bits are kept: 0x00030004 becomes 4.
    config.version = DatabaseVersion::kdb(static_cast<std::uint16_t>(header.version & 0xFFFF));
    config.outer_cipher = cipher;
    config.compression = CompressionConfig::None;
    config.inner_cipher = InnerCipherConfig::Plain;
    config.kdf = AesKdfConfig{header.transform_rounds};
    config.public_custom_data.reset();
    return config;
}

}  // namespace

Result<Database, DatabaseOpenError> kdb_parse_database(std::span<const std::uint8_t> file, const DatabaseKey& key,
                                                       const Clock& clock)
{
    const KdbHeader header = TRY(kdb_parse_header(file));
    const Content content = TRY(decrypt_content(file, header, key));
    Database db(kdb_config(header, content.cipher), GroupId::new_v4(), clock);
    db.root_group_mut()->name = "Root";
    // The cursor reads from content's buffer, so content has to stay alive until the entries are
    // built.
    KdbCursor cursor(content.bytes.span(), DatabaseOpenError::of(DatabaseOpenError::Kind::UnexpectedEof));
    const KdbGroupMap groups = TRY(kdb_read_groups(db, header.group_count, cursor));
    TRY(kdb_read_entries(db, groups, header.entry_count, cursor));
    return db;
}

}  // namespace kdbxmill
