/*
 * Builds the display text of the KDBX 3.1 reader's errors. Kdbx3Error::message visits its variant
 * with CauseText, which puts a prefix before the XML causes, words the two hash mismatches itself
 * and passes on the text of the header and KDF errors as it is.
 */
#include "format/kdbx3/errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kdbxmill {

namespace {

// std::visit needs a matching overload for every alternative of Kdbx3Error::cause, so a new
// alternative without one does not compile.
struct CauseText {
    std::string operator()(const xml_db::XmlReadError& error) const
    {
        return fmt::format("Error parsing XML inside KDBX: {}", error.message());
    }
    std::string operator()(const xml_db::XmlValueError& error) const
    {
        return fmt::format("Error unprotecting entry: {}", error.message());
    }
    std::string operator()(const Kdbx3OuterHeaderError& error) const { return error.message(); }
    std::string operator()(const Kdbx3BlockHashMismatch& error) const
    {
        return fmt::format("block hash mismatch at block index {}", error.block);
    }
    std::string operator()(Kdbx3HeaderHashMismatch) const
    {
        return "the file's header does not match the hash stored in it: the file is damaged";
    }
    std::string operator()(const KdfConfigError& error) const { return error.message(); }
};

}  // namespace

std::string Kdbx3OuterHeaderError::message() const
{
    switch (kind) {
    case Kind::InvalidInnerCipherId:
        return fmt::format("Invalid inner cipher ID: {}", number);
    case Kind::InvalidOuterCipherId:
        // The bytes are listed in decimal: 1, 2 and 255 read "[1, 2, 255]".
        return fmt::format("Invalid outer cipher ID: [{}]", fmt::join(bytes, ", "));
    case Kind::InvalidCompression:
        return fmt::format("Invalid compression algorithm: {}", number);
    case Kind::InvalidEntryType:
        return fmt::format("Encountered invalid outer header entry with type {}", number);
    case Kind::Incomplete:
        return fmt::format("Outer header is missing {}", field);
    case Kind::UnexpectedEof:
        return "Unexpected end of file while reading outer header";
    case Kind::InvalidLength:
        // The field "master seed" with number 16 reads "Invalid master seed length: 16".
        return fmt::format("Invalid {} length: {}", field, number);
    }
    // The cases cover all the enumerators; this is for a value outside them.
    return {};
}

std::string Kdbx3Error::message() const
{
    return std::visit(CauseText{}, cause);
}

}  // namespace kdbxmill
