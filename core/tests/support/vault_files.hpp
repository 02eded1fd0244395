#pragma once
// Database files for vault tests: small databases under a password, written with a light key
// derivation so that opening and saving are quick.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "format/database_file.hpp"

namespace tarnwick::testing {

inline constexpr std::string_view test_password = "correct horse";
// The password tests that change a database's key change it to.
inline constexpr std::string_view new_test_password = "battery staple";

kdbxmill::DatabaseKey password_key(std::string_view password = test_password);

// A root "Root" with a group "Work" holding one entry titled `title`; AES-KDF of 1000 rounds. The
// database keeps the clock.
kdbxmill::Database small_database(std::string_view title = "First",
                                  const kdbxmill::Clock& clock = kdbxmill::system_clock());

// The database saved as a file under the password.
void write_database(const std::filesystem::path& path, const kdbxmill::Database& db,
                    std::string_view password = test_password);
void write_database(const std::filesystem::path& path, const kdbxmill::Database& db, kdbxmill::DatabaseKey key);

// The file opened with the password, or nothing when it does not open.
std::optional<kdbxmill::Database> read_database(const std::filesystem::path& path,
                                                std::string_view password = test_password);

// The "Work" group of small_database and its first entry.
kdbxmill::GroupId work_group(const kdbxmill::Database& db);
kdbxmill::EntryId first_entry(const kdbxmill::Database& db);

// The title of the first entry of the database's "Work" group.
std::string first_title(const kdbxmill::Database& db);
// Sets that title.
void set_first_title(kdbxmill::Database& db, std::string_view title);

}  // namespace tarnwick::testing
