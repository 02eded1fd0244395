#pragma once
// The errors of the KDBX 3.1 reader, each with its display text. The header texts differ from
// those of KDBX 4.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "format/kdbx4/errors.hpp"
#include "format/xml_db/xml_read_error.hpp"
#include "format/xml_db/xml_value_error.hpp"

namespace kdbxmill {

struct Kdbx3OuterHeaderError {
    // Variants in declaration order.
    enum class Kind : std::uint8_t {
        InvalidInnerCipherId,
        InvalidOuterCipherId,
        InvalidCompression,
        InvalidEntryType,
        Incomplete,
        UnexpectedEof,
        InvalidLength,
    };
    Kind kind;
    std::uint32_t number = 0;         // InvalidInnerCipherId, InvalidCompression, InvalidEntryType, InvalidLength
    std::vector<std::uint8_t> bytes;  // InvalidOuterCipherId
    std::string field;                // Incomplete, InvalidLength (lower case)

    static Kdbx3OuterHeaderError of(Kind kind, std::uint32_t number = 0) { return {kind, number, {}, {}}; }
    std::string message() const;
    friend bool operator==(const Kdbx3OuterHeaderError&, const Kdbx3OuterHeaderError&) = default;
};

// A block of the hashed block stream whose data does not match its hash; blocks count from 0 in
// stream order, whatever index they store.
struct Kdbx3BlockHashMismatch {
    std::uint64_t block;
};

// The document's `Meta/HeaderHash` names another header than the file's: one that was changed
// after the file was written, whose fields (the protected stream key among them) cannot be
// trusted.
struct Kdbx3HeaderHashMismatch {};

struct Kdbx3Error {
    // Alternatives in the order of the variants: Xml (the document does not read), Unprotect (it
    // does not convert into the model), OuterHeader, BlockHashMismatch, HeaderHashMismatch, Kdf
    // (the header asks for more AES-KDF rounds than a file may).
    std::variant<xml_db::XmlReadError, xml_db::XmlValueError, Kdbx3OuterHeaderError, Kdbx3BlockHashMismatch,
                 Kdbx3HeaderHashMismatch, KdfConfigError>
        cause;

    // "Error parsing XML inside KDBX: {}", "Error unprotecting entry: {}", the header error's
    // text, "block hash mismatch at block index {}", "the file's header does not match the hash
    // stored in it: the file is damaged", the KDF error's text.
    std::string message() const;
};

}  // namespace kdbxmill
