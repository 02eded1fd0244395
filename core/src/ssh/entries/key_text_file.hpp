#pragma once
// Reading a private key's file: at most 1 MiB, into a wiping buffer. A file that grows past the
// cap while it is read is refused as well, and a file that is neither a regular file nor a
// folder (a pipe, a device) is refused before it is read, so that no read can wait for ever.

#include <filesystem>
#include <string>

#include "system/file_ops.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::ssh {

inline constexpr std::size_t max_key_file_size = 1'048'576;

namespace key_file_text {
// Each with the path.
inline constexpr std::string_view too_large = "{} is too large to be a private key";
inline constexpr std::string_view not_a_file = "{} is not a file";
inline constexpr std::string_view io = "{}: {}";  // the path, the system's text
inline constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";
}  // namespace key_file_text

struct KeyFileRules {
    // Anything but a regular file is refused with not_a_file right after the look-up; otherwise
    // a folder fails at the read with the system's text.
    bool regular_only = false;
    // The bytes must be UTF-8 text (else io with not_utf8).
    bool utf8 = false;
};

// The file's bytes; the errors are the texts above, filled in. The look-up follows symbolic links.
kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_key_text_file(
    const std::filesystem::path& path, KeyFileRules rules,
    const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::ssh
