#pragma once
// I/O errors the program makes itself. The error number records the kind (invalid input, already
// exists) for callers that tell kinds apart; the text is what the user reads.

#include <cerrno>
#include <filesystem>
#include <string>

#include "util/io_error.hpp"

namespace tarnwick::system {

inline kdbxmill::IoError io_error_of_kind(int errnum, std::string text)
{
    return kdbxmill::IoError{errnum, false, std::move(text)};
}

// "stream did not contain valid UTF-8", of the kind invalid input: a text file that is not UTF-8.
inline kdbxmill::IoError invalid_utf8_error()
{
    return io_error_of_kind(EINVAL, "stream did not contain valid UTF-8");
}

// "{} has no parent directory", of the kind invalid input.
kdbxmill::IoError no_parent_directory(const std::filesystem::path& path);

// The error with " at path " and the quoted path after its text; the kind stays.
kdbxmill::IoError at_path(kdbxmill::IoError error, const std::filesystem::path& path);

inline bool is_not_found(const kdbxmill::IoError& error) { return error.os_code == ENOENT; }

}  // namespace tarnwick::system
