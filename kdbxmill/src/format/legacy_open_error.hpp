#pragma once
// How the KDB and KDBX 3.1 readers fail, in the terms the opener reports: each alternative
// stands for the opening error of the same name and shows the same text.

#include <string>
#include <variant>

#include "format/cryptography_error.hpp"
#include "format/database_key.hpp"
#include "format/kdb/kdb_error.hpp"
#include "format/kdbx3/errors.hpp"
#include "util/byte_reader.hpp"

namespace kdbxmill {

// The file or a part of it ends before a structure does ("Unexpected end of file").
struct EndOfFile {
    friend bool operator==(EndOfFile, EndOfFile) = default;
};

struct LegacyOpenError {
    std::variant<EndOfFile, IoError, DatabaseKeyError, CryptographyError, KdbError, Kdbx3Error> cause;

    std::string message() const;
};

// For TRY_WITH: any of the causes as a LegacyOpenError.
inline constexpr auto to_legacy_error = [](auto cause) { return LegacyOpenError{std::move(cause)}; };

}  // namespace kdbxmill
