/*
 * Builds the "unknown variant" error and turns each kind of read error into its message. The
 * fields of the error are raw parts, joined only when message() is called, and which of them count
 * depends on kind.
 */
#include "format/xml_db/xml_read_error.hpp"

#include <fmt/format.h>

namespace kdbxmill::xml_db {

XmlReadError XmlReadError::unknown_variant(std::string_view name,
                                           std::initializer_list<std::string_view> variants)
{
    std::string expected;
    std::size_t i = 0;
    // The separator goes before each name but the first, and an empty list leaves expected empty.
    for (const std::string_view variant : variants) {
        if (i > 0)
            expected += variants.size() == 2 ? " or " : ", ";
        expected += fmt::format("`{}`", variant);
        ++i;
    }
    // Put in front only after the loop, once the names are joined: three names give "one of `A`,
    // `B`, `C`", two stay "`A` or `B`".
    if (variants.size() > 2)
        expected = "one of " + expected;
    return of(Kind::UnknownVariant, excerpt(name), expected);
}

std::string XmlReadError::message() const
{
    switch (kind) {
    case Kind::Syntax:
        // of() leaves line and column at 0, so the code that builds one of the three kinds with a
        // place has to set both itself.
        return fmt::format("{} at line {}, column {}", detail, line, column);
    case Kind::EntityDeclaration:
        return fmt::format("entity declarations are not allowed, found one at line {}, column {}",
                           line, column);
    case Kind::MarkupTooLong:
        return fmt::format("a tag, comment or processing instruction is longer than the {} bytes allowed, at line {}, "
                           "column {}",
                           max_markup_length, line, column);
    case Kind::UnexpectedEof:
        return "unexpected `Event::Eof`";
    case Kind::InvalidType:
        return fmt::format("invalid type: {}, expected {}", detail, expected);
    case Kind::DuplicateField:
        return fmt::format("duplicate field `{}`", detail);
    case Kind::MissingField:
        return fmt::format("missing field `{}`", detail);
    case Kind::UnknownVariant:
        return fmt::format("unknown variant `{}`, expected {}", detail, expected);
    case Kind::TooDeep:
        // The number comes from record_depth_limit, so the text follows the limit when it changes;
        // detail is not used.
        return fmt::format("XML is too deeply nested, recursion limit of {} exceeded",
                           record_depth_limit);
    case Kind::MixedContent:
        return fmt::format(
            "cannot deserialize primitive type from mixed content, found unexpected tag <{}>",
            detail);
    case Kind::Value:
        return value.message();
    }
    // Reached only if kind holds none of the listed values. Without a default label, a compiler
    // that checks enum switches can point out a new Kind that has no text.
    return {};
}

}  // namespace kdbxmill::xml_db
