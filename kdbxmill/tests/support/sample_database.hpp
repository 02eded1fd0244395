#pragma once
// A database that uses every part of the model a file carries, built through the model's own
// operations, for round trips through the writer and the readers. Everything in it survives a
// save and an open unchanged (no empty optional texts, no separators inside tags, custom icons
// only on current versions).

#include <cstdint>
#include <vector>

#include "db/types/database.hpp"
#include "support/test_constants.hpp"

namespace kdbxmill::testing {

struct SampleIds {
    GroupId work;      // a child of the root, with a custom icon and custom data
    GroupId nested;    // a child of work
    EntryId login;     // in work: protected password, two history versions, two attachments
    EntryId note;      // in nested: plain fields only, an auto-type record
    EntryId root_entry;
    CustomIconId icon;
};

Database sample_database(SampleIds* ids = nullptr);

// A database whose file spans many of the save's chunks: `entries` entries in five groups, each
// with a protected password and two history versions, and two attachments larger than a chunk,
// one protected of bytes that do not compress, one plain of text. The entry titled "Entry {n}"
// has the password "secret {n}"; the attachments hang on "Entry 0" as "noise.bin" (noise_size
// bytes of large_noise()) and "text.txt".
Database large_database(int entries, const DatabaseConfig& config);
inline constexpr std::size_t large_noise_size = 600 * 1024 + 7;
std::vector<std::uint8_t> large_noise();

// large_database with megabytes more of bytes that do not compress, as "scan.pdf" (scan_bytes())
// of an entry "Scans" at the root, so that its ciphertext takes several of the one-megabyte steps
// in which a save goes into an output.
Database megabytes_database(int entries, const DatabaseConfig& config);
inline constexpr std::size_t scan_size = 3 * 1024 * 1024 + 5;
std::vector<std::uint8_t> scan_bytes();

// The default configuration with this outer cipher and KDF (a light AES-KDF unless told).
DatabaseConfig config_with(OuterCipherConfig cipher = OuterCipherConfig::AES256, KdfConfig kdf = light_aes_kdf);

}  // namespace kdbxmill::testing
