#pragma once
// The error of reading the XML document into its records: malformed XML, a structural fault of
// a record, or a value that breaks its encoding. message() is the text the user sees after
// "Error parsing XML inside KDBX: ".

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "format/xml_db/values.hpp"

namespace kdbxmill::xml_db {

struct XmlReadError {
    enum class Kind {
        Syntax,             // the XML parser's message, with its place
        EntityDeclaration,  // the document declares an entity
        MarkupTooLong,      // one tag, comment or processing instruction past max_markup_length
        UnexpectedEof,      // "unexpected `Event::Eof`"
        InvalidType,        // "invalid type: {detail}, expected {expected}"
        DuplicateField,     // "duplicate field `{detail}`"
        MissingField,       // "missing field `{detail}`"
        UnknownVariant,     // "unknown variant `{detail}`, expected {expected}"
        TooDeep,            // "XML is too deeply nested, recursion limit of 128 exceeded"
        MixedContent,       // an element inside a text value, named by detail
        Value,              // the value's own message
    };

    Kind kind = Kind::Syntax;
    std::string detail;
    std::string expected;
    ValueError value;
    std::size_t line = 0;    // Syntax, EntityDeclaration, MarkupTooLong: 1-based
    std::size_t column = 0;  // Syntax, EntityDeclaration, MarkupTooLong: 1-based

    static XmlReadError of(Kind kind, std::string detail = {}, std::string expected = {})
    {
        XmlReadError error;
        error.kind = kind;
        error.detail = std::move(detail);
        error.expected = std::move(expected);
        return error;
    }
    static XmlReadError of_value(ValueError value)
    {
        XmlReadError error;
        error.kind = Kind::Value;
        error.value = std::move(value);
        return error;
    }

    // "unknown variant `{name}`, expected `A` or `B`" (one name alone; "one of `A`, `B`, `C`"
    // for more).
    static XmlReadError unknown_variant(std::string_view name,
                                        std::initializer_list<std::string_view> variants);

    std::string message() const;
};

// The most records that may be open at once, the document element counting as the first. An
// element skipped unread counts as a record when it holds elements.
inline constexpr int record_depth_limit = 128;

// The longest single piece of markup read (a tag with its attributes, a comment, a processing
// instruction). No KDBX document needs one this long, and expat rereads an unfinished piece with
// every feed: without a bound, a small file could hold the reading for hours.
inline constexpr std::size_t max_markup_length = std::size_t{16} << 20;

}  // namespace kdbxmill::xml_db
