/*
 * Supplies what a new database starts from: its key derivation, its file settings, its empty
 * content and the text of a key file. The derivation is passed into the settings and the settings
 * into the database, so a caller may choose another derivation. The key file's text is put
 * together piece by piece in a secret buffer, so the key's digits never pass through an ordinary
 * string. Nothing here writes to disk.
 */
#include "vault/open/new_database.hpp"

#include "vault/open/secret_digest.hpp"

namespace tarnwick::vault {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(kdbxmill::SecretBytes& out, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        // High half first: 0x3A gives "3A".
        out.push_back(static_cast<std::uint8_t>(hex_digits[byte >> 4]));
        out.push_back(static_cast<std::uint8_t>(hex_digits[byte & 0x0F]));
    }
}

// Four groups of 8 hex digits, one per 4 bytes, separated by single spaces.
void append_key_line(kdbxmill::SecretBytes& out, std::span<const std::uint8_t, 16> half)
{
    // A line is 3 tabs, 32 digits, 3 spaces and a line break: 39 bytes.
    out.extend("\t\t\t");
    for (std::size_t group = 0; group < 4; ++group) {
        if (group > 0)
            out.push_back(' ');
        append_hex(out, half.subspan(group * 4, 4));
    }
    out.push_back('\n');
}

}  // namespace

kdbxmill::Argon2KdfConfig new_database_kdf()
{
    // Memory is counted in bytes, here 100,663,296. Measured against a database with these
    // settings, kdf_over_ceiling lets a file ask for up to 200 iterations and 384 MiB.
    return kdbxmill::Argon2KdfConfig{.variant = kdbxmill::Argon2KdfConfig::Variant::ID,
                                     .memory = 96ULL * 1024 * 1024,
                                     .iterations = 50,
                                     .parallelism = 4,
                                     .version = 0x13};
}

kdbxmill::DatabaseConfig new_database_config(const kdbxmill::KdfConfig& kdf)
{
    return kdbxmill::DatabaseConfig{.version = kdbxmill::DatabaseVersion::kdb4(1),
                                    .outer_cipher = kdbxmill::OuterCipherConfig::ChaCha20,
                                    .compression = kdbxmill::CompressionConfig::GZip,
                                    .inner_cipher = kdbxmill::InnerCipherConfig::ChaCha20,
                                    .kdf = kdf,
                                    .public_custom_data = std::nullopt};
}

kdbxmill::Database new_database(std::string_view name, const kdbxmill::KdfConfig& kdf, const kdbxmill::Clock& clock)
{
    kdbxmill::Database db(new_database_config(kdf), kdbxmill::GroupId{kdbxmill::Uuid::new_v4()}, clock);
    db.meta.database_name = std::string(name);
    db.meta.database_name_changed = kdbxmill::Times::now(clock);
    db.meta.recycle_bin_enabled = true;
    db.root_group_mut()->name = std::string(name);
    return db;
}

kdbxmill::SecretBytes key_file_text(std::span<const std::uint8_t, 32> key)
{
    const kdbxmill::SecretKey32 digest = secret_sha256(key);
    // The exact length of the finished text: 112 bytes up to the hash, 8 digits, 3 to close the
    // tag, two key lines of 39, and 29 of closing tags. The buffer then need not grow and move the
    // key's digits, so this number has to change with the text.
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(230);
    out.extend("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<KeyFile>\n"
               "\t<Meta>\n"
               "\t\t<Version>2.0</Version>\n"
               "\t</Meta>\n"
               "\t<Key>\n"
               "\t\t<Data Hash=\"");
    // The hash is of the 32 raw bytes, not of their hex text; 4 bytes give 8 digits.
    append_hex(out, digest.span().first(4));
    out.extend("\">\n");
    append_key_line(out, key.first<16>());
    append_key_line(out, key.last<16>());
    out.extend("\t\t</Data>\n"
               "\t</Key>\n"
               "</KeyFile>\n");
    return out;
}

}  // namespace tarnwick::vault
