#pragma once
// The error of turning the read document into the model: a protected value that does not decode
// or decrypt, a binary that does not inflate, or an id that the document uses twice. message()
// is the text the user sees after "Error unprotecting entry: ".

#include <variant>

#include "db/types/tree_errors.hpp"
#include "format/crypto/cryptography_error.hpp"
#include "util/base64.hpp"
#include "util/byte_reader.hpp"

namespace kdbxmill::xml_db {

struct XmlValueError {
    // Alternatives in the order of the variants: Base64, Decrypt, Decompress, DuplicateEntryId,
    // DuplicateGroupId.
    std::variant<Base64Error, CryptographyError, IoError, DuplicateEntryIdError, DuplicateGroupIdError> cause;

    // "Error base64 decoding protected value: {}", "Error decrypting protected value: {}", the
    // I/O error's own text, and the two duplicate-id texts.
    std::string message() const;
};

// Wraps any of the causes, for TRY_WITH.
inline constexpr auto to_value_error = [](auto cause) { return XmlValueError{std::move(cause)}; };

}  // namespace kdbxmill::xml_db
