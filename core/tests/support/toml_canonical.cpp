/*
 * Turns a parsed TOML value into a single comparable string. canonical_toml visits the value with
 * Canonical, which formats scalars itself and calls canonical_toml again for array items and
 * nested tables, so the recursion follows the document's nesting. Prefixes such as f: and odt:
 * keep different types apart even when their digits agree.
 */
#include "support/toml_canonical.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace tarnwick::testing {
namespace {

// Printable ASCII as it is, everything else as \u{hex} of its code point.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0xff >> (length + 1));
        // The second bound stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        // The quote and the backslash are escaped too, so a quote in the output can only be a
        // delimiter.
        if (code >= 0x20 && code < 0x7f && code != '"' && code != '\\')
            out += static_cast<char>(code);
        else
            out += fmt::format("\\u{{{:x}}}", code);
        at += length;
    }
    return out + "\"";
}

std::string date_time(const toml::DateTime& when)
{
    // The prefix records which parts are present: date and time with an offset, date and time
    // without one, date alone, or time alone.
    std::string out = when.date && when.time ? (when.offset_minutes ? "odt:" : "ldt:")
                      : when.date            ? "ld:"
                                             : "lt:";
    if (when.date)
        out += fmt::format("{:04}-{:02}-{:02}", when.date->year, when.date->month, when.date->day);
    if (when.date && when.time)
        out += 'T';
    // Division drops the digits below a microsecond: 123456789 nanoseconds become .123456.
    if (when.time)
        out += fmt::format("{:02}:{:02}:{:02}.{:06}", when.time->hour, when.time->minute, when.time->second,
                           when.time->nanos / 1000);
    if (when.offset_minutes) {
        const int m = *when.offset_minutes;
        // The sign is written separately because -30 / 60 is 0 and would lose it; -90 gives
        // -01:30.
        out += fmt::format("{}{:02}:{:02}", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
    }
    return out;
}

struct Canonical {
    std::string operator()(const std::string& text) const { return quoted(text); }
    std::string operator()(const toml::Integer& number) const { return number.to_string(); }
    std::string operator()(double number) const
    {
        // NaN has many bit patterns, so all of them share one text. Other numbers keep their bits,
        // which tells -0.0 from 0.0.
        if (std::isnan(number))
            return "f:nan";
        return fmt::format("f:{:016x}", std::bit_cast<std::uint64_t>(number));
    }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(const toml::DateTime& when) const { return date_time(when); }
    std::string operator()(const toml::Array& array) const
    {
        std::string out = "[";
        for (std::size_t i = 0; i < array.items.size(); ++i)
            out += (i > 0 ? "," : "") + canonical_toml(array.items[i]);
        return out + "]";
    }
    std::string operator()(const toml::Table& table) const { return canonical_toml(table); }
};

}  // namespace

std::string canonical_toml(const toml::Value& value)
{
    return std::visit(Canonical{}, value.data());
}

std::string canonical_toml(const toml::Table& table)
{
    // Sorting pointers leaves the table in its own order and copies no values.
    std::vector<const toml::Table::Entry*> entries;
    for (const auto& entry : table.entries())
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->key < b->key; });
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i > 0 ? "," : "") + quoted(entries[i]->key) + ":" + canonical_toml(entries[i]->value);
    return out + "}";
}

}  // namespace tarnwick::testing
