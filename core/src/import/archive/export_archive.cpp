/*
 * Opens a zip archive read-only and reads single members into wiping buffers.
 * open_export_archive() opens the file, fills in the source state and lets open_directory() attach
 * libzip and copy out the member names. read_export_member() finds a name in that list, checks the
 * directory's entry, reads the raw stream and compares the outcome with the directory. A name's
 * position in the list is its index in the archive, and this link must hold for the right member
 * to be read.
 */
#include "import/archive/export_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "import/archive/archive_source.hpp"
#include "import/archive/member_bytes.hpp"
#include "import/archive/member_name.hpp"
#include "import/archive/zip_text.hpp"
#include "system/file.hpp"
#include "system/path_text.hpp"
#include "util/io_error.hpp"

namespace tarnwick::imports {

// What an open archive needs kept together. libzip holds the address of source, so a Parts must
// not move once the directory is open; ExportArchive keeps it on the heap and moves only the
// pointer.
struct ExportArchive::Parts {
    system::File file;
    ArchiveSourceState source;
    zip_t* zip = nullptr;
    std::vector<std::string> names;

    ~Parts()
    {
        // Discarding comes first, since libzip may still call the source while it closes, using
        // the state and the descriptor. The file member is destroyed only after this body has run.
        if (zip != nullptr)
            zip_discard(zip);
        zip_error_fini(&source.error);
    }
};

namespace {

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string member_fault(std::string_view name, std::string_view text)
{
    return fmt::format("{}: {}", name, text);
}

kdbxmill::Result<void, std::string> open_directory(ExportArchive::Parts& parts, const std::filesystem::path& path)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(archive_source_callback, &parts.source, &error);
    if (source != nullptr) {
        parts.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // An open that fails leaves the source with the caller; one that succeeds hands it to the
        // archive, and zip_discard releases it.
        if (parts.zip == nullptr)
            zip_source_free(source);
    }
    if (parts.zip == nullptr) {
        // The text is built before zip_error_fini, which releases what the error holds.
        std::string text = fmt::format("{} is not a 1PUX archive: {}", system::path_text(path), zip_error_text(error));
        zip_error_fini(&error);
        return kdbxmill::fail(std::move(text));
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(parts.zip, 0);
    // A negative count would turn into a huge size in the cast.
    parts.names.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* stored = zip_get_name(parts.zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        // A missing name still takes a place as an empty one; skipping it would shift the index of
        // every later member.
        parts.names.push_back(member_name_text(stored == nullptr ? "" : stored));
    }
    return {};
}

// What the directory says of the member, when it can be read by us at all.
kdbxmill::Result<zip_stat_t, std::string> member_stat(zip_t* zip, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0)
        return kdbxmill::fail(std::string(zip_strerror(zip)));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return kdbxmill::fail(zip_error_text(ZIP_ER_NOPASSWD));
    // The stream is read raw, so only stored and deflated members can be handled; an entry that
    // gives no method is refused as well.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) || (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
        return kdbxmill::fail(zip_error_text(ZIP_ER_COMPNOTSUPP));
    return stat;
}

// The bytes against the directory's size and checksum, as libzip checks them at a member's end.
kdbxmill::Result<void, std::string> check_member(const zip_stat_t& stat, const kdbxmill::SecretBytes& bytes)
{
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size != bytes.size())
        return kdbxmill::fail(zip_error_text(ZIP_ER_INCONS));
    if (stat.valid & ZIP_STAT_CRC) {
        uLong crc = crc32(0, Z_NULL, 0);
        // zlib takes the length as a uInt, so a large member goes through in pieces of 1 GiB, the
        // checksum carried from one to the next: 2.5 GiB takes three calls.
        for (std::size_t at = 0; at < bytes.size(); at += 1u << 30) {
            const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1u << 30);
            crc = crc32(crc, bytes.data() + at, static_cast<uInt>(length));
        }
        if (crc != stat.crc)
            return kdbxmill::fail(zip_error_text(ZIP_ER_CRC));
    }
    return {};
}

}  // namespace

// The special members are defined here because destroying the pointer needs the complete Parts.
ExportArchive::ExportArchive(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ExportArchive::ExportArchive(ExportArchive&&) noexcept = default;
ExportArchive& ExportArchive::operator=(ExportArchive&&) noexcept = default;
ExportArchive::~ExportArchive() = default;

const std::vector<std::string>& ExportArchive::member_names() const
{
    return parts_->names;
}

kdbxmill::Result<ExportArchive, std::string> open_export_archive(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kdbxmill::fail(fmt::format("{}: {}", system::path_text(path), kdbxmill::IoError::from_errno(errno).text));
    auto parts = std::make_unique<ExportArchive::Parts>();
    parts->file = system::File(fd, path);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return kdbxmill::fail(fmt::format("{}: {}", system::path_text(path), kdbxmill::IoError::from_errno(errno).text));
    // The source borrows the same descriptor that file holds, so it can be read only as long as
    // file keeps it open.
    parts->source.fd = fd;
    parts->source.size = static_cast<std::uint64_t>(status.st_size);
    zip_error_init(&parts->source.error);
    TRY(open_directory(*parts, path));
    return ExportArchive(std::move(parts));
}

kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_member(const ExportArchive& archive,
                                                                       std::string_view name, std::uint64_t limit)
{
    const ExportArchive::Parts& parts = *archive.parts_;
    // Names compare exactly in their converted form, and of several members with one name the
    // first is taken.
    const auto found = std::ranges::find(parts.names, name);
    if (found == parts.names.end())
        return kdbxmill::fail(member_fault(name, zip_error_text(ZIP_ER_NOENT)));
    const auto index = static_cast<zip_uint64_t>(found - parts.names.begin());
    auto stat = member_stat(parts.zip, index);
    if (!stat)
        return kdbxmill::fail(member_fault(name, stat.error()));
    // Checked before the buffer is allocated, so the directory's figure cannot ask for more than
    // limit. A member of exactly limit bytes is accepted.
    if (stat->size > limit)
        return kdbxmill::fail(fmt::format("{} is {} bytes, more than {} bytes", name, stat->size, limit));
    // The raw stream: stored bytes as they are, deflated ones inflated by us (member_bytes.hpp).
    const ZipFile raw(zip_fopen_index(parts.zip, index, ZIP_FL_COMPRESSED));
    if (!raw)
        return kdbxmill::fail(member_fault(name, zip_strerror(parts.zip)));
    kdbxmill::SecretBytes bytes = kdbxmill::SecretBytes::with_capacity(static_cast<std::size_t>(stat->size));
    auto read = read_member_bytes(raw.get(), stat->comp_method, limit, bytes);
    if (!read)
        return kdbxmill::fail(member_fault(name, read.error()));
    // The size checked above is only what the directory claims; the stream itself may hold more,
    // so the limit applies again to the bytes it really gives.
    if (*read == MemberRead::PastLimit)
        return kdbxmill::fail(fmt::format("{} inflates past {} bytes", name, limit));
    // The raw stream is not checked against the checksum of the unpacked bytes by libzip, so it is
    // done here, before a caller sees any of them.
    if (auto checked = check_member(*stat, bytes); !checked)
        return kdbxmill::fail(member_fault(name, checked.error()));
    return bytes;
}

}  // namespace tarnwick::imports
