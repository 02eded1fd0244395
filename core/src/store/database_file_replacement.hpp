#pragma once
// Replacing a database file: the new bytes are safely on disk before the old file is kept as a
// "backup" side copy, and the copy exists before the new file takes the database's name. At
// every instant the old file is in place, or the old contents lie both under the database name
// and under the backup name, or the new file is in place with the backup beside it. The caller
// holds lock_database on the path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "store/temp_file.hpp"
#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

// A replacement that put the new file in place.
struct FileReplacement {
    std::optional<std::filesystem::path> backup;  // none when there was no previous file
    // The directory flush after the rename failed: the new file is in place, but its name may not
    // have reached the disk yet.
    std::optional<kdbxmill::IoError> unflushed;
};

// Answers an error only when the database file was left as it was (a backup copy made before a
// failed rename stays).
kdbxmill::Result<FileReplacement, kdbxmill::IoError> replace_database_file_in_place(
    const std::filesystem::path& database, std::span<const std::uint8_t> bytes, std::string_view time_text,
    const system::FileOps& ops = system::real_file_ops());

// The same with the new file already written beside the database (TempFile::create_beside on the
// database's path), which is flushed first. Whatever the outcome the temporary file is gone
// afterwards, under its own name.
kdbxmill::Result<FileReplacement, kdbxmill::IoError> replace_database_file_in_place(
    const std::filesystem::path& database, TempFile written, std::string_view time_text,
    const system::FileOps& ops = system::real_file_ops());

// The same as the first, answering a failed final flush as an error too.
kdbxmill::Result<std::optional<std::filesystem::path>, kdbxmill::IoError> replace_database_file(
    const std::filesystem::path& database, std::span<const std::uint8_t> bytes, std::string_view time_text,
    const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::store
