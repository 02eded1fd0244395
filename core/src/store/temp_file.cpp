#include "store/temp_file.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string>

#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "util/random.hpp"

namespace tarnwick::store {

namespace {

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
        auto file = ops.open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (file)
            return file;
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
    const std::filesystem::path dir = system::parent_of(target);
    if (dir.empty())
        return kdbxmill::fail(system::no_parent_directory(target));
    TempFile temp(TRY(create_temp(dir, ops)), ops);
    if (auto written = ops.write_all(temp.file_, bytes); !written)
        return kdbxmill::fail(system::at_path(std::move(written.error()), temp.path()));
    TRY(ops.sync(temp.file_));
    return temp;
}

TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)), ops_(other.ops_), owned_(std::exchange(other.owned_, false))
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
    owned_ = false;
    file_.close();
}

}  // namespace tarnwick::store
