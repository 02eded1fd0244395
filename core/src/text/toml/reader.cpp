/*
 * Reads TOML text into a tree of tables with one cursor, after a check that the whole text is
 * UTF-8. The document loop takes one header or one key with its value at a time: a header picks
 * the section table, and the keys that follow go into it. Values recurse through arrays and inline
 * tables, and an inline table reads its entries with the same key code as a section. The origin
 * mark on each table decides whether a later header or dotted key may still add to it. The first
 * fault ends the read and is handed up through the callers.
 */
#include "text/toml/reader.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/toml/scalars.hpp"
#include "text/toml/strings.hpp"
#include "util/utf8.hpp"

namespace tarnwick::toml {
namespace {

// Tables and arrays nested deeper than this are refused rather than risking the stack: every
// later walk of the values (copying, comparing, writing, destroying them) recurses once a level.
// The root table is depth 0; each table or array counts one more than the one it lies in, whether
// a header, a dotted key, an array or an inline table made it.
constexpr std::size_t max_depth = 128;

// Each part keeps its own place, quotes included, so a message can point at the one part of a
// dotted key that is at fault.
struct KeyPart {
    std::string name;
    Span span;
};
using Key = std::vector<KeyPart>;

// "a.\"b c\".d": the key as it could be written again, for messages.
std::string key_text(const Key& key, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && i < key.size(); ++i) {
        if (i > 0)
            out += '.';
        const std::string& name = key[i].name;
        // An empty name needs quotes too, since bare it would leave nothing between the dots.
        bool bare = !name.empty();
        for (const char ch : name)
            bare = bare && is_bare_key_char(static_cast<unsigned char>(ch));
        out += bare ? name : fmt::format("\"{}\"", name);
    }
    return out;
}

// Good for one read of one text: after a fault the cursor and the depth stay where they were.
class Reader {
public:
    explicit Reader(std::string_view text) : c_{text, 0} {}

    Read<Table> document()
    {
        TRY(check_utf8());
        Table root;
        // Points into the tree under root. Keys go into the section or below it, which leaves the
        // section itself in place; a header walks again from the root and replaces this pointer,
        // so none is kept across its insertions.
        Table* section = &root;
        std::size_t section_depth = 0;
        while (!c_.done()) {
            skip_blanks();
            const int ch = c_.peek();
            if (ch == '[') {
                section = TRY(header(root, section_depth));
            } else if (ch != '#' && ch != '\n' && ch != '\r' && ch >= 0) {
                TRY(key_value(*section, section_depth));
            }
            // Moves the loop past the newline, also on blank and comment lines, and refuses a
            // second item on the same line, as in `a = 1 b = 2`.
            TRY(line_end("expected a newline after the value"));
        }
        return root;
    }

private:
    // Runs before any parsing, because later steps such as comment() go byte by byte without
    // testing the encoding.
    Read<void> check_utf8() const
    {
        for (std::size_t at = 0; at < c_.text.size();) {
            const kdbxmill::Utf8Step step = kdbxmill::utf8_step(c_.text, at);
            if (!step.valid)
                return c_.fail({at, at + step.length}, "invalid UTF-8");
            at += step.length;
        }
        return {};
    }

    void skip_blanks()
    {
        while (c_.peek() == ' ' || c_.peek() == '\t')
            ++c_.at;
    }

    // Expects the cursor on the `#` and stops in front of the line ending, which is left for the
    // caller to consume.
    Read<void> comment()
    {
        ++c_.at;
        while (!c_.done() && c_.peek() != '\n' && !c_.looking_at("\r\n")) {
            if (is_forbidden_control(c_.peek()))
                return c_.fail_here(
                    fmt::format("control character U+{:04X} is not allowed in a comment", c_.peek()));
            ++c_.at;
        }
        return {};
    }

    // Blanks, a comment, then a newline or the end of the text.
    Read<void> line_end(const char* what)
    {
        skip_blanks();
        if (c_.peek() == '#')
            TRY(comment());
        if (c_.done())
            return {};
        if (c_.peek() == '\n') {
            ++c_.at;
            return {};
        }
        if (c_.looking_at("\r\n")) {
            c_.at += 2;
            return {};
        }
        if (c_.peek() == '\r')
            return c_.fail_here("a carriage return must be followed by a line feed");
        return c_.fail_here(what);
    }

    // Blanks, newlines and comments, as arrays allow between their values.
    Read<void> skip_array_space()
    {
        while (true) {
            skip_blanks();
            const int ch = c_.peek();
            if (ch == '#') {
                TRY(comment());
            } else if (ch == '\n') {
                ++c_.at;
            } else if (c_.looking_at("\r\n")) {
                c_.at += 2;
            } else {
                // The end of the text also lands here; array() then finds neither a value nor a
                // bracket and reports the fault.
                return {};
            }
        }
    }

    Read<KeyPart> simple_key()
    {
        const std::size_t begin = c_.at;
        const int ch = c_.peek();
        if (ch == '"' || ch == '\'') {
            std::string name = TRY(read_string(c_, false));
            return KeyPart{std::move(name), {begin, c_.at}};
        }
        while (is_bare_key_char(c_.peek()))
            ++c_.at;
        if (c_.at == begin)
            return c_.fail_here("expected a key");
        return KeyPart{std::string(c_.text.substr(begin, c_.at - begin)), {begin, c_.at}};
    }

    // Holds at least one part on success, so callers may use key.back(). Blanks are allowed around
    // a dot; when no dot follows them, the cursor goes back to the end of the last part.
    Read<Key> key()
    {
        Key key;
        key.push_back(TRY(simple_key()));
        while (true) {
            const std::size_t before = c_.at;
            skip_blanks();
            if (c_.peek() != '.') {
                c_.at = before;
                return key;
            }
            ++c_.at;
            skip_blanks();
            key.push_back(TRY(simple_key()));
        }
    }

    // Both leave in `depth` the depth of the table the header defines.
    Read<Table*> header(Table& root, std::size_t& depth);
    Read<Table*> header_parent(Table& root, const Key& key, std::size_t& depth);
    // `depth`: the depth of `table`.
    Read<void> key_value(Table& table, std::size_t depth);
    Read<void> check_depth(const KeyPart& part, std::size_t depth) const;
    Read<Value> value();
    Read<Value> array(std::size_t begin);
    Read<Value> inline_table(std::size_t begin);

    Cursor c_;
    // The depth of the table or array that holds the value about to be read; value() raises it by
    // one while inside a nested array or inline table.
    std::size_t depth_ = 0;
};

// Checked before the key makes any table, so that a key of many parts is refused quickly.
Read<void> Reader::check_depth(const KeyPart& part, std::size_t depth) const
{
    if (depth > max_depth)
        return c_.fail(part.span, "tables are nested too deeply");
    return {};
}

// The table a header's key leads to before its last part, made as needed.
Read<Table*> Reader::header_parent(Table& root, const Key& key, std::size_t& depth)
{
    Table* table = &root;
    depth = 0;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        Value* found = table->find(key[i].name);
        // Through an array of tables the path goes down two levels: the array and its last table.
        const bool into_array = found != nullptr && found->is<Array>();
        depth += into_array ? 2 : 1;
        TRY(check_depth(key[i], depth));
        if (found == nullptr) {
            Table implicit;
            // Marks a table that so far is only a step on a path: after `[a.b]`, table `a` is
            // Implicit and one later `[a]` may still define it.
            implicit.origin = TableOrigin::Implicit;
            implicit.span = key[i].span;
            table = table->insert(key[i].name, Value(std::move(implicit), key[i].span), key[i].span)
                        .get<Table>();
            continue;
        }
        // A header may pass through tables made by headers, dotted keys or paths, but an inline
        // table is complete once it is closed.
        if (Table* sub = found->get<Table>(); sub != nullptr && sub->origin != TableOrigin::Inline) {
            table = sub;
        } else if (Array* array = found->get<Array>(); array != nullptr && array->of_headers) {
            // There is a last item, because header() appends a table right after it makes such an
            // array. After two `[[fruit]]` headers, `[fruit.size]` therefore goes into the second
            // one.
            table = array->items.back().get<Table>();
        } else {
            return c_.fail(key[i].span,
                           fmt::format("`{}` is not a table that can be added to", key_text(key, i + 1)));
        }
    }
    return table;
}

Read<Table*> Reader::header(Table& root, std::size_t& depth)
{
    const std::size_t begin = c_.at;
    const bool of_array = c_.looking_at("[[");
    c_.at += of_array ? 2 : 1;
    skip_blanks();
    const Key key = TRY(this->key());
    skip_blanks();
    if (!c_.looking_at(of_array ? "]]" : "]"))
        return c_.fail_here(of_array ? "expected `]]` to close the header" : "expected `]` to close the header");
    c_.at += of_array ? 2 : 1;
    const Span span{begin, c_.at};
    // A key longer than the limit cannot lead anywhere allowed: refused before its walk.
    TRY(check_depth(key[std::min(key.size(), max_depth + 1) - 1], key.size()));
    Table* parent = TRY(header_parent(root, key, depth));
    const KeyPart& last = key.back();
    Value* found = parent->find(last.name);
    // An array of tables takes two levels: for `[[a.b]]` in an empty document, `a` is at 1, the
    // array `b` at 2 and its new table at 3.
    depth += of_array ? 2 : 1;
    TRY(check_depth(last, depth));

    Table fresh;
    fresh.origin = TableOrigin::Header;
    fresh.span = span;
    if (of_array) {
        if (found == nullptr) {
            Array array;
            array.of_headers = true;
            found = &parent->insert(last.name, Value(std::move(array), span), last.span);
        }
        Array* array = found->get<Array>();
        // An array written as a value, such as `a = []`, lacks the mark and cannot be extended by
        // `[[a]]`.
        if (array == nullptr || !array->of_headers)
            return c_.fail(last.span, fmt::format("`{}` is not an array of tables", key_text(key, key.size())));
        array->items.emplace_back(std::move(fresh), span);
        return array->items.back().get<Table>();
    }
    if (found == nullptr)
        return parent->insert(last.name, Value(std::move(fresh), span), last.span).get<Table>();
    Table* existing = found->get<Table>();
    // Only a table that is still Implicit can be taken over, and it keeps the children it has.
    // Marking it Header makes a second `[a]` fail here, as a Dotted table does.
    if (existing == nullptr || existing->origin != TableOrigin::Implicit)
        return c_.fail(last.span, fmt::format("table `{}` is defined more than once", key_text(key, key.size())));
    existing->origin = TableOrigin::Header;
    existing->span = span;
    return existing;
}

Read<void> Reader::key_value(Table& section, std::size_t depth)
{
    const Key key = TRY(this->key());
    skip_blanks();
    if (c_.peek() != '=')
        return c_.fail_here("expected `=` after the key");
    ++c_.at;
    skip_blanks();
    // The tables of the key's parts but its last lie at depth + 1 onwards.
    const std::size_t value_depth = depth + key.size() - 1;
    // The table for part i lies at depth + i + 1, so the first one too deep has index max_depth -
    // depth. From depth 126, a key of four parts needs tables at 127, 128 and 129, and key[2] is
    // reported.
    if (value_depth > max_depth)
        TRY(check_depth(key[max_depth - depth], value_depth));
    Table* table = &section;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        Value* found = table->find(key[i].name);
        if (found == nullptr) {
            Table dotted;
            dotted.origin = TableOrigin::Dotted;
            dotted.span = key[i].span;
            table = table->insert(key[i].name, Value(std::move(dotted), key[i].span), key[i].span).get<Table>();
            continue;
        }
        Table* sub = found->get<Table>();
        if (sub == nullptr || sub->origin == TableOrigin::Header || sub->origin == TableOrigin::Inline)
            return c_.fail(key[i].span, fmt::format("a dotted key cannot add to `{}`, defined elsewhere",
                                                    key_text(key, i + 1)));
        // Turning an Implicit table into a Dotted one closes it to headers: after `[a.b.c]`, then
        // `[a]` with `b.x = 1`, a later `[a.b]` is refused.
        sub->origin = TableOrigin::Dotted;
        table = sub;
    }
    const KeyPart& last = key.back();
    // Tested before the value is read, so the first value is kept and the fault points at the
    // repeated key.
    if (table->find(last.name) != nullptr)
        return c_.fail(last.span, fmt::format("duplicate key `{}`", key_text(key, key.size())));
    // value() counts up from the table holding the value, so that depth is set here and the old
    // one put back for whatever encloses this key. In a section at depth 1 the key `a.b.c` gives
    // 3, and an array as its value counts as 4.
    const std::size_t outer = std::exchange(depth_, value_depth);
    Value value = TRY(this->value());
    depth_ = outer;
    table->insert(last.name, std::move(value), last.span);
    return {};
}

// The cursor must already be on the value's first character, as the span starts there; the callers
// skip the blanks.
Read<Value> Reader::value()
{
    const std::size_t begin = c_.at;
    const int ch = c_.peek();
    if (ch == '"' || ch == '\'') {
        std::string text = TRY(read_string(c_, true));
        return Value(std::move(text), Span{begin, c_.at});
    }
    if (ch == '[' || ch == '{') {
        if (++depth_ > max_depth)
            return c_.fail_here("arrays and inline tables are nested too deeply");
        Value nested = ch == '[' ? TRY(array(begin)) : TRY(inline_table(begin));
        --depth_;
        return nested;
    }
    if (ch < 0 || ch == '\n' || ch == '\r' || ch == '#' || ch == ',' || ch == ']' || ch == '}' || ch == ' ')
        return c_.fail_here("expected a value");
    return read_scalar(c_);
}

Read<Value> Reader::array(std::size_t begin)
{
    ++c_.at;
    Array array;
    while (true) {
        TRY(skip_array_space());
        if (c_.peek() == ']')
            break;
        array.items.push_back(TRY(value()));
        TRY(skip_array_space());
        if (c_.peek() == ',') {
            // The loop goes back to the bracket test after a comma, so `[1, 2, ]` is allowed,
            // while `[,]` fails in value().
            ++c_.at;
            continue;
        }
        if (c_.peek() != ']')
            return c_.fail_here("expected `,` or `]` in the array");
        break;
    }
    ++c_.at;
    return Value(std::move(array), Span{begin, c_.at});
}

Read<Value> Reader::inline_table(std::size_t begin)
{
    ++c_.at;
    Table table;
    table.origin = TableOrigin::Inline;
    skip_blanks();
    if (c_.peek() == '}') {
        ++c_.at;
    } else {
        while (true) {
            // Only blanks are skipped here, so a line break between entries is a fault. A comma
            // must be followed by another key: `{a = 1, }` fails in simple_key().
            skip_blanks();
            // value() has already raised depth_ to this table's own depth, and key_value() puts it
            // back after each entry.
            TRY(key_value(table, depth_));
            skip_blanks();
            if (c_.peek() == ',') {
                ++c_.at;
                continue;
            }
            if (c_.peek() != '}')
                return c_.fail_here("expected `,` or `}` in the inline table (it must stay on one line)");
            ++c_.at;
            break;
        }
    }
    table.span = Span{begin, c_.at};
    return Value(std::move(table), table.span);
}

}  // namespace

kdbxmill::Result<Document, Error> parse(std::string_view text)
{
    // Editors may start a UTF-8 file with a byte-order mark; it is no part of the document.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    Reader reader(text);
    Table root = TRY(reader.document());
    // Spans are offsets into the text without its byte-order mark, so that shortened text must be
    // the one kept; the full one would put each place three bytes off.
    return Document{std::move(root), std::string(text)};
}

}  // namespace tarnwick::toml
