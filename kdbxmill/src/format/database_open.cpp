// Database::parse: the format recognised from the first 12 bytes, then its reading pipeline.

#include "format/database_file.hpp"
#include "format/file_signatures.hpp"
#include "format/kdb/parse.hpp"
#include "format/kdbx3/parse.hpp"
#include "format/kdbx4/parse.hpp"
#include "util/endian.hpp"

namespace kdbxmill {

namespace {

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
    if (load_le<std::uint32_t>(file) != file_signature::first)
        return fail(version_error(VersionError::Kind::InvalidIdentifier));
    const auto signature = load_le<std::uint32_t>(file.subspan(4));
    const auto minor = load_le<std::uint16_t>(file.subspan(8));
    const auto major = load_le<std::uint16_t>(file.subspan(10));
    switch (signature) {
    case file_signature::kdb:
        return kdb_parse_database(file, key, clock);
    case file_signature::kdbx2:
        return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnsupportedVersion));
    case file_signature::kdbx:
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
