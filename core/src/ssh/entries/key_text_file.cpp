/*
 * Loads a key file into a SecretBytes buffer under a size cap. The type and size are checked by
 * path before the file is opened, which turns away unsuitable files early; read_capped then counts
 * the bytes that really arrive, since the size may have changed in between. The UTF-8 check, when
 * asked for, comes last because it needs the whole text.
 */
#include "ssh/entries/key_text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "system/path_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;
using kdbxmill::SecretBytes;

namespace {

std::string io_text(const std::filesystem::path& path, std::string_view error)
{
    return fmt::format(fmt::runtime(key_file_text::io), system::path_text(path), error);
}

std::string path_message(std::string_view text, const std::filesystem::path& path)
{
    return fmt::format(fmt::runtime(text), system::path_text(path));
}

// Up to the cap and one byte more, so that a file that grew is noticed.
Result<SecretBytes, std::string> read_capped(const std::filesystem::path& path, const system::File& file,
                                            const system::FileOps& ops)
{
    SecretBytes bytes = SecretBytes::with_capacity(64 * 1024);
    for (;;) {
        // Tested before the buffer grows: at 1,048,577 bytes it could grow no further, and a read
        // into an empty span would return 0 and look like the end of the file.
        if (bytes.size() > max_key_file_size)
            return fail(path_message(key_file_text::too_large, path));
        // The capacity doubles from 65,536 to 1,048,576 and then gains a single byte, the one that
        // shows the file is over the cap.
        if (bytes.spare().empty())
            bytes.reserve(std::min(2 * bytes.capacity(), max_key_file_size + 1));
        auto read = ops.read(file, bytes.spare());
        if (!read)
            return fail(io_text(path, read.error().text));
        if (*read == 0)
            return bytes;
        bytes.commit(*read);
    }
}

}  // namespace

Result<SecretBytes, std::string> read_key_text_file(const std::filesystem::path& path, KeyFileRules rules,
                                                    const system::FileOps& ops)
{
    auto status = ops.status(path);
    if (!status)
        return fail(io_text(path, status.error().text));
    const mode_t type = status->st_mode & S_IFMT;
    if (type != S_IFREG && (rules.regular_only || type != S_IFDIR))
        return fail(path_message(key_file_text::not_a_file, path));
    if (static_cast<std::uint64_t>(status->st_size) > max_key_file_size)
        return fail(path_message(key_file_text::too_large, path));
    // If a pipe takes the file's place after the status check, O_NONBLOCK keeps the open from
    // waiting for a writer.
    auto file = ops.open(path, O_RDONLY | O_NONBLOCK);
    if (!file)
        return fail(io_text(path, file.error().text));
    SecretBytes bytes = TRY(read_capped(path, *file, ops));
    if (rules.utf8 && !kdbxmill::is_valid_utf8(bytes.view()))
        return fail(io_text(path, key_file_text::not_utf8));
    return bytes;
}

}  // namespace tarnwick::ssh
