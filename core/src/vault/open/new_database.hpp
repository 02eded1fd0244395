#pragma once
// What a database made here starts as: its file settings, its empty content named after the
// user's choice, and the XML key file (format 2.0) that may protect it beside the password.

#include <cstdint>
#include <span>
#include <string_view>

#include "format/database_file.hpp"
#include "util/secret.hpp"

namespace tarnwick::vault {

// Argon2id over 96 MiB, 50 passes, 4 lanes: what a new database derives its key with.
kdbxmill::Argon2KdfConfig new_database_kdf();

// KDBX 4.1, ChaCha20 outside and for the inner stream, GZip, the key derivation given.
kdbxmill::DatabaseConfig new_database_config(const kdbxmill::KdfConfig& kdf);

// A random root group only; the database and its root named `name`, the name's change stamped
// now, the recycle bin switched on explicitly. The database keeps the clock.
kdbxmill::Database new_database(std::string_view name, const kdbxmill::KdfConfig& kdf, const kdbxmill::Clock& clock);

// The twelve lines of the key file holding these 32 bytes, in secret storage: upper-case hex,
// the Hash attribute the first 4 bytes of their SHA-256.
kdbxmill::SecretBytes key_file_text(std::span<const std::uint8_t, 32> key);

}  // namespace tarnwick::vault
