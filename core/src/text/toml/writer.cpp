/*
 * Serialises a table tree to TOML text by appending to one shared string. The walk starts at the
 * root and, for each table, writes the plain values and then descends into the sections, with a
 * shared path of keys supplying the header names. Plain values go through a visitor that recurses
 * into nested arrays and inline tables. An error from any string or key stops the walk and is
 * passed up, and the partial text is dropped.
 */
#include "text/toml/writer.hpp"

#include <vector>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::toml {
namespace {

using Written = kdbxmill::Result<void, WriteError>;

bool is_bare(std::string_view key)
{
    // An empty key has to be written as "", since nothing bare could stand for it.
    if (key.empty())
        return false;
    for (const char ch : key) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-';
        if (!ok)
            return false;
    }
    return true;
}

Written quoted(std::string& out, std::string_view text)
{
    if (!kdbxmill::is_valid_utf8(text))
        return kdbxmill::fail(WriteError{"string contains invalid UTF-8 characters"});
    out += '"';
    for (const char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if ((static_cast<unsigned char>(ch) < 0x20) || ch == 0x7f)
                out += fmt::format("\\u{:04X}", static_cast<unsigned char>(ch));
            else
                out += ch;
        }
    }
    out += '"';
    return {};
}

Written key(std::string& out, std::string_view name)
{
    if (is_bare(name)) {
        out += name;
        return {};
    }
    return quoted(out, name);
}

// An array of tables written as [[header]] sections rather than as a value.
bool is_table_array(const Value& value)
{
    const Array* array = value.get<Array>();
    // An empty array has no element to carry a header, so it is written as the plain value []
    // instead of vanishing.
    if (array == nullptr || array->items.empty())
        return false;
    // A single item that is not a table makes the whole array a plain value, its tables written in
    // braces.
    for (const Value& item : array->items)
        if (!item.is<Table>())
            return false;
    return true;
}

bool is_section(const Value& value)
{
    return value.is<Table>() || is_table_array(value);
}

// Declared ahead because arrays and inline tables call back into it for their items.
Written inline_value(std::string& out, const Value& value, bool top_level);

Written inline_table(std::string& out, const Table& table)
{
    if (table.empty()) {
        out += "{}";
        return {};
    }
    out += "{ ";
    bool first = true;
    for (const auto& entry : table.entries()) {
        if (!first)
            out += ", ";
        first = false;
        TRY(key(out, entry.key));
        out += " = ";
        TRY(inline_value(out, entry.value, false));
    }
    out += " }";
    return {};
}

Written inline_array(std::string& out, const Array& array, bool top_level)
{
    // Only an array directly after a section's "key = " is spread out; nested ones get false and
    // stay on one line. [1, 2] gives two indented lines, each ending in a comma, which TOML allows
    // after the last item too.
    const bool one_per_line = top_level && array.items.size() >= 2;
    out += '[';
    for (std::size_t i = 0; i < array.items.size(); ++i) {
        if (one_per_line)
            out += "\n    ";
        else if (i > 0)
            out += ", ";
        TRY(inline_value(out, array.items[i], false));
        if (one_per_line)
            out += ',';
    }
    if (one_per_line)
        out += '\n';
    out += ']';
    return {};
}

Written inline_value(std::string& out, const Value& value, bool top_level)
{
    struct Visit {
        std::string& out;
        bool top_level;
        Written operator()(const std::string& text) { return quoted(out, text); }
        Written operator()(const Integer& number) { out += number.to_string(); return {}; }
        Written operator()(double number) { out += format_float(number); return {}; }
        Written operator()(bool flag) { out += flag ? "true" : "false"; return {}; }
        Written operator()(const DateTime& when) { out += when.to_string(); return {}; }
        Written operator()(const Array& array) { return inline_array(out, array, top_level); }
        Written operator()(const Table& table) { return inline_table(out, table); }
    };
    return std::visit(Visit{out, top_level}, value.data());
}

Written header(std::string& out, const std::vector<std::string>& path, bool of_array)
{
    // Output that is still empty means this header opens the document, so no blank line goes
    // before it.
    if (!out.empty())
        out += '\n';
    out += of_array ? "[[" : "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            out += '.';
        TRY(key(out, path[i]));
    }
    out += of_array ? "]]\n" : "]\n";
    return {};
}

Written body(std::string& out, const Table& table, std::vector<std::string>& path)
{
    // Plain values must come first: after a sub-section's header, a "key = value" line would
    // belong to that sub-section.
    for (const auto& entry : table.entries()) {
        if (is_section(entry.value))
            continue;
        TRY(key(out, entry.key));
        out += " = ";
        TRY(inline_value(out, entry.value, true));
        out += '\n';
    }
    for (const auto& entry : table.entries()) {
        if (!is_section(entry.value))
            continue;
        // Pushed for the headers below and popped after the entry, so siblings start from the same
        // path. An error leaves it pushed, which is harmless as the whole walk ends.
        path.push_back(entry.key);
        if (const Table* sub = entry.value.get<Table>()) {
            // Starts true for an empty table, which would otherwise leave no trace in the text. If
            // a holds only table b with x = 1, just [a.b] is written.
            bool has_plain = sub->empty();
            for (const auto& child : sub->entries())
                has_plain = has_plain || !is_section(child.value);
            // A table holding only sections is made by their headers and needs none of its own.
            if (has_plain)
                TRY(header(out, path, false));
            TRY(body(out, *sub, path));
        } else {
            for (const Value& item : entry.value.get<Array>()->items) {
                // Written even for an empty item, because each [[header]] is what creates an
                // element. Sub-tables of the item follow at once, so their headers attach to this
                // latest element.
                TRY(header(out, path, true));
                TRY(body(out, *item.get<Table>(), path));
            }
        }
        path.pop_back();
    }
    return {};
}

}  // namespace

kdbxmill::Result<std::string, WriteError> write(const Table& root)
{
    std::string out;
    std::vector<std::string> path;
    TRY(body(out, root, path));
    return out;
}

}  // namespace tarnwick::toml
