// Database::parse: the format recognised from the first 12 bytes, then its reading pipeline.

#include "format/database_file.hpp"
#include "format/kdb/parse.hpp"
#include "format/kdbx3/parse.hpp"
#include "format/kdbx4/parse.hpp"
#include "util/endian.hpp"

namespace kdbxmill {

namespace {

constexpr std::uint32_t file_signature = 0x9AA2D903;
constexpr std::uint32_t kdb_signature = 0xB54BFB65;
constexpr std::uint32_t kdbx2_signature = 0xB54BFB66;  // pre-release KDBX, never read
constexpr std::uint32_t kdbx_signature = 0xB54BFB67;

DatabaseOpenError version_error(VersionError::Kind kind, std::uint32_t signature = 0, std::uint32_t major = 0,
                                std::uint32_t minor = 0)
{
    return DatabaseOpenError::version(VersionError{kind, signature, major, minor});
}

}  // namespace

Result<Database, DatabaseOpenError> Database::parse(std::span<const std::uint8_t> file, DatabaseKey key,
                                                    const Clock& clock)
{
    if (file.size() < 12)
        return fail(version_error(VersionError::Kind::UnexpectedEof));
    if (load_le<std::uint32_t>(file) != file_signature)
        return fail(version_error(VersionError::Kind::InvalidIdentifier));
    const auto signature = load_le<std::uint32_t>(file.subspan(4));
    const auto minor = load_le<std::uint16_t>(file.subspan(8));
    const auto major = load_le<std::uint16_t>(file.subspan(10));
    switch (signature) {
    case kdb_signature:
        return kdb_parse_database(file, key, clock);
    case kdbx2_signature:
        return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnsupportedVersion));
    case kdbx_signature:
        if (major == 4 || major == 3) {
            // Every item of a KDBX document brings its own times: the clock stamps nothing while
            // it is read, and is handed over for what the caller does next.
            Database db = TRY(major == 4 ? kdbx4_parse_database(file, minor, key)
                                         : kdbx3_parse_database(file, minor, key));
            db.set_clock(clock);
            return db;
        }
        break;
    default:
        break;
    }
    return fail(version_error(VersionError::Kind::InvalidVersion, signature, major, minor));
}

}  // namespace kdbxmill
