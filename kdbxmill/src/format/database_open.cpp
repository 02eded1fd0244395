// Database::parse: the format recognised from the first 12 bytes, then its reading pipeline.

#include "format/database_file.hpp"
#include "format/file_signatures.hpp"
#include "format/kdb/header.hpp"
#include "format/kdb/parse.hpp"
#include "format/kdbx3/outer_header.hpp"
#include "format/kdbx3/parse.hpp"
#include "format/kdbx4/kdf_parameters.hpp"
#include "format/kdbx4/outer_header.hpp"
#include "format/kdbx4/parse.hpp"
#include "util/endian.hpp"

namespace kdbxmill {

namespace {

// The numbers default to zero because only the text of InvalidVersion prints them.
DatabaseOpenError version_error(VersionError::Kind kind, std::uint32_t signature = 0, std::uint32_t major = 0,
                                std::uint32_t minor = 0)
{
    return DatabaseOpenError::version(VersionError{kind, signature, major, minor});
}

enum class Format : std::uint8_t { Kdb, Kdbx3, Kdbx4 };

// The major version is not kept, since the format already settles it. The minor one is for the
// KDBX readers; in a KDB file those two bytes belong to the flags word, and nobody here uses them.
struct Recognised {
    Format format;
    std::uint16_t minor;
};

// Reads little-endian words: the signatures at offsets 0 and 4, the minor version at 8, the major
// at 10. The bytes 03 D9 A2 9A 67 FB 4B B5 01 00 04 00 give Kdbx4 with minor 1. Length is tested
// first, so an 11-byte file of any content reports an unexpected end, not a bad identifier.
Result<Recognised, DatabaseOpenError> recognise(std::span<const std::uint8_t> file)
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
        return Recognised{Format::Kdb, minor};
    case file_signature::kdbx2:
        return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnsupportedVersion));
    case file_signature::kdbx:
        // Only the major version chooses the reader; the minor is passed on unjudged.
        if (major == 4)
            return Recognised{Format::Kdbx4, minor};
        if (major == 3)
            return Recognised{Format::Kdbx3, minor};
        break;
    default:
        break;
    }
    // Reached by an unknown second signature as well as by a KDBX file whose major version is
    // neither 3 nor 4.
    return fail(version_error(VersionError::Kind::InvalidVersion, signature, major, minor));
}

}  // namespace

Result<Database, DatabaseOpenError> Database::parse(std::span<const std::uint8_t> file, DatabaseKey key,
                                                    const Clock& clock)
{
    // A file that is not recognised returns here, before the key is used.
    const Recognised recognised = TRY(recognise(file));
    if (recognised.format == Format::Kdb)
        return kdb_parse_database(file, key, clock);
    // Every item of a KDBX document brings its own times: the clock stamps nothing while it is
    // read, and is handed over for what the caller does next.
    Database db = TRY(recognised.format == Format::Kdbx4 ? kdbx4_parse_database(file, recognised.minor, key)
                                                         : kdbx3_parse_database(file, recognised.minor, key));
    db.set_clock(clock);
    return db;
}

Result<KdfConfig, DatabaseOpenError> probe_kdf(std::span<const std::uint8_t> file)
{
    const Recognised recognised = TRY(recognise(file));
    switch (recognised.format) {
    case Format::Kdb: {
        // This parser already fails with a DatabaseOpenError, so plain TRY will do; the two KDBX
        // header parsers have error types of their own, which must be wrapped first.
        const KdbHeader header = TRY(kdb_parse_header(file));
        return AesKdfConfig{header.transform_rounds};
    }
    case Format::Kdbx3: {
        const auto header = TRY_WITH(kdbx3_parse_outer_header(file), [](Kdbx3OuterHeaderError error) {
            return DatabaseOpenError::format(Kdbx3Error{std::move(error)});
        });
        // The same refusal as the open's, before anything is derived.
        if (auto error = aes_kdf_rounds_over_limit(header.transform_rounds))
            return fail(DatabaseOpenError::format(Kdbx3Error{std::move(*error)}));
        return AesKdfConfig{header.transform_rounds};
    }
    case Format::Kdbx4: {
        const auto header = TRY_WITH(kdbx4_parse_outer_header(file), [](Kdbx4OuterHeaderError error) {
            return DatabaseOpenError::format(Kdbx4Error{std::move(error)});
        });
        return header.kdf;
    }
    }
    // The switch covers each Format, but the compiler cannot rely on an enum holding only its
    // named values, so the function still needs a return here.
    return fail(DatabaseOpenError::of(DatabaseOpenError::Kind::UnsupportedVersion));
}

bool has_kdbx_signature(std::span<const std::uint8_t> file)
{
    // The size test must come first: && stops there on a short file, before either load reads past
    // the end. Eight bytes are enough, so a file cut off after its signatures answers true here
    // while parse reports an unexpected end. The pre-release signature answers false.
    return file.size() >= 8 && load_le<std::uint32_t>(file) == file_signature::first &&
           load_le<std::uint32_t>(file.subspan(4)) == file_signature::kdbx;
}

}  // namespace kdbxmill
