/*
 * Words the faults met when TOML values are read into records, and checks paths before they are
 * written. The codecs pick the kind of fault and pass the value along; the functions here describe
 * what was found and attach its place through the document.
 */
#include "text/toml/record.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::toml {
namespace {

// One overload for each kind of value, as std::visit does not compile if a kind is left uncovered.
struct Describe {
    std::string operator()(const std::string& text) const
    {
        std::string out = "string \"";
        for (const char ch : text) {
            // Escaped so that the closing quote stays clear: the text `a"b` is shown as `"a\"b"`.
            if (ch == '"' || ch == '\\')
                out += '\\';
            out += ch;
        }
        return out + "\"";
    }
    std::string operator()(const Integer& number) const { return fmt::format("integer `{}`", number.to_string()); }
    std::string operator()(double number) const { return fmt::format("floating point `{}`", format_float(number)); }
    std::string operator()(bool flag) const { return fmt::format("boolean `{}`", flag); }
    std::string operator()(const DateTime& when) const { return fmt::format("datetime `{}`", when.to_string()); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Table&) const { return "map"; }
};

}  // namespace

std::string found_text(const Value& value)
{
    return std::visit(Describe{}, value.data());
}

Error invalid_type(const Document& doc, const Value& value, std::string_view expected)
{
    return doc.error_at(value.span(), fmt::format("invalid type: {}, expected {}", found_text(value), expected));
}

Error invalid_value(const Document& doc, const Value& value, std::string_view expected)
{
    return doc.error_at(value.span(), fmt::format("invalid value: {}, expected {}", found_text(value), expected));
}

// An absent key has no place of its own, so the fault points at the table that lacks it, or at
// nothing when that table's span is not known.
Error missing_field(const Document& doc, const Table& table, std::string_view key)
{
    std::string reason = fmt::format("missing field `{}`", key);
    if (!table.span.known())
        return Error::bare(std::move(reason));
    return doc.error_at(table.span, std::move(reason));
}

Error unknown_variant(const Document& doc, const Value& value, std::span<const std::string_view> names)
{
    std::string expected;
    for (const std::string_view name : names)
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
    const std::string* text = value.get<std::string>();
    return doc.error_at(value.span(), fmt::format("unknown variant `{}`, expected one of {}",
                                                  text != nullptr ? *text : std::string(), expected));
}

Written<std::string> path_text(const std::filesystem::path& path)
{
    // Path names may hold arbitrary bytes on POSIX systems; writing them unchecked would give a
    // file that parse() refuses as a whole.
    if (!kdbxmill::is_valid_utf8(path.native()))
        return kdbxmill::fail(WriteError{"path contains invalid UTF-8 characters"});
    return path.native();
}

}  // namespace tarnwick::toml
