/*
 * Writes a new file under a random name in the target's directory and removes it again unless it
 * is released. Whoever starts with create_beside appends, may overwrite or read back, and must
 * call flush after the last write; write_beside does all of this in one call. Renaming is left to
 * the caller, who then calls release. The FileOps is kept by pointer and must outlive the object.
 */
#include "store/temp_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "util/random.hpp"

namespace tarnwick::store {

namespace {

// These are 62 characters, and the limit of 248 in random_temp_name is 4 times 62; change one and
// the other must follow.
constexpr std::string_view name_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_letters = 6;
constexpr int max_attempts = 65536;

// ".tmp" and 6 letters drawn uniformly (bytes of 248 or more, which would favour some, are drawn
// again). The system's random source failing is reported, not thrown.
kdbxmill::Result<std::string, kdbxmill::IoError> random_temp_name()
{
    std::string name = ".tmp";
    while (name.size() < 4 + random_letters) {
        std::array<std::uint8_t, 16> bytes{};
        if (auto drawn = kdbxmill::os_random_fill(bytes); !drawn)
            return kdbxmill::fail(system::io_error_of_kind(EIO, std::move(drawn.error())));
        for (const std::uint8_t byte : bytes) {
            // Below 248 each character has exactly four byte values: 247 % 62 is 61, the "9".
            // Bytes 248 to 255 would give "A" to "H" a fifth. The size test drops the bytes left
            // over once the name is full.
            if (byte < 248 && name.size() < 4 + random_letters)
                name += name_alphabet[byte % name_alphabet.size()];
        }
    }
    return name;
}

kdbxmill::Result<system::File, kdbxmill::IoError> create_temp(const std::filesystem::path& dir,
                                                              const system::FileOps& ops)
{
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        auto name = random_temp_name();
        if (!name)
            return kdbxmill::fail(system::at_path(std::move(name.error()), dir));
        const std::filesystem::path path = dir / *name;
        // O_EXCL makes the open fail on a name already taken, so no existing file is written into.
        // Reading is asked for as well because read_back uses the same descriptor.
        auto file = ops.open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (file)
            return file;
        // Only a taken name is worth another draw; other errors end the attempts at once.
        if (file.error().os_code != EEXIST && file.error().os_code != EADDRINUSE)
            return kdbxmill::fail(system::at_path(std::move(file.error()), path));
    }
    return kdbxmill::fail(system::at_path(system::io_error_of_kind(EEXIST, "too many temporary files exist"), dir));
}

}  // namespace

kdbxmill::Result<TempFile, kdbxmill::IoError> TempFile::write_beside(const std::filesystem::path& target,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     const system::FileOps& ops)
{
    // If a later step fails, the destructor of temp removes the partly written file.
    TempFile temp = TRY(create_beside(target, ops));
    TRY(temp.append(bytes));
    TRY(temp.flush());
    return temp;
}

kdbxmill::Result<TempFile, kdbxmill::IoError> TempFile::create_beside(const std::filesystem::path& target,
                                                                      const system::FileOps& ops)
{
    // Being in the same directory keeps the file on the target's file system, which an atomic
    // rename needs.
    const std::filesystem::path dir = system::parent_of(target);
    if (dir.empty())
        return kdbxmill::fail(system::no_parent_directory(target));
    return TempFile(TRY(create_temp(dir, ops)), ops);
}

kdbxmill::Result<void, kdbxmill::IoError> TempFile::append(std::span<const std::uint8_t> bytes)
{
    if (auto written = ops_->write_all(file_, bytes); !written)
        return kdbxmill::fail(system::at_path(std::move(written.error()), path()));
    // Counted only after the whole write succeeded; overwrite leaves the count alone.
    size_ += bytes.size();
    return {};
}

kdbxmill::Result<void, kdbxmill::IoError> TempFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (auto written = ops_->write_all_at(file_, offset, bytes); !written)
        return kdbxmill::fail(system::at_path(std::move(written.error()), path()));
    return {};
}

kdbxmill::Result<void, kdbxmill::IoError> TempFile::read_back(
    std::uint64_t offset, std::uint64_t length, const std::function<void(std::span<const std::uint8_t>)>& each)
{
    constexpr std::uint64_t step = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(length, step)));
    while (length > 0) {
        const std::span<std::uint8_t> piece = std::span(buffer).first(static_cast<std::size_t>(std::min(length, step)));
        auto read = ops_->read_at(file_, offset, piece);
        // A read of nothing must become an error, since length would never shrink and the loop
        // would not end.
        if (read && *read == 0)
            read = kdbxmill::fail(system::io_error_of_kind(EIO, "unexpected end of file"));
        if (!read)
            return kdbxmill::fail(system::at_path(std::move(read.error()), path()));
        // A read may bring less than was asked for, so only its bytes are passed on and counted.
        // The buffer is reused, so the callback must copy what it wants to keep.
        each(piece.first(*read));
        offset += *read;
        length -= *read;
    }
    return {};
}

kdbxmill::Result<void, kdbxmill::IoError> TempFile::flush()
{
    return ops_->sync(file_);
}

// Ownership passes to the new object; otherwise the destructor of the moved-from one would remove
// the file still in use.
TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)), ops_(other.ops_), size_(other.size_), owned_(std::exchange(other.owned_, false))
{
}

TempFile::~TempFile()
{
    if (!owned_)
        return;
    file_.close();
    (void)ops_->remove(file_.path());  // a destructor has no one to report a failure to
}

void TempFile::release()
{
    // Called without a rename before it, this leaves the temporary file on the disk.
    owned_ = false;
    file_.close();
}

}  // namespace tarnwick::store
