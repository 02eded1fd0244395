/*
 * Builds, compares, writes and parses JSON values. Writing measures the text first and then fills
 * a string reserved to that size, so the measuring and writing code must agree on each escape and
 * separator. Parsing is a recursive descent over a JsonCursor, which holds the position and the
 * error text; a failure unwinds through false returns and becomes a Failure at the top.
 */
#include "logic/json.hpp"

#include "logic/json_cursor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace tarnwick::ui {

Json Json::array(std::vector<Json> items)
{
    Json j;
    j.kind_ = Kind::Array;
    j.items_ = std::move(items);
    return j;
}

Json Json::object(Members members)
{
    Json j;
    j.kind_ = Kind::Object;
    j.members_ = std::move(members);
    return j;
}

// A linear scan in which the first match wins. The parser keeps duplicate keys, so for
// {"a":1,"a":2} this finds 1. The pointer is good only until the members change.
const Json* Json::find(std::string_view key) const
{
    for (const auto& [k, v] : members_)
        if (k == key)
            return &v;
    return nullptr;
}

Json& Json::set(std::string_view key, Json value)
{
    // A default, null value turns into an object on its first set, so callers can build one up
    // from nothing.
    kind_ = Kind::Object;
    for (auto& [k, v] : members_)
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
}

Json& Json::push(Json value)
{
    kind_ = Kind::Array;
    items_.push_back(std::move(value));
    return *this;
}

// Members are compared in order, so two objects with the same keys in a different order are
// unequal.
bool operator==(const Json& a, const Json& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case Json::Kind::Null: return true;
    case Json::Kind::Bool: return a.bool_ == b.bool_;
    case Json::Kind::Number: return a.number_ == b.number_;
    case Json::Kind::String: return a.string_ == b.string_;
    case Json::Kind::Array: return a.items_ == b.items_;
    case Json::Kind::Object: return a.members_ == b.members_;
    }
    return false;
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    // Read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative and fall
    // into the control character branch below.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void Json::dump_to(std::string& out) const
{
    switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
        if (!std::isfinite(number_)) {
            // Whole numbers below 2^53 are written as plain integers, 20.0 as 20. The bound also
            // keeps the cast within long long. Anything else gets 17 significant digits, enough to
            // read the same double back.
            out += "null";
        } else if (number_ == std::floor(number_) && std::fabs(number_) < 9007199254740992.0) {
            out += std::to_string(static_cast<long long>(number_));
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", number_);
            out += buf;
        }
        break;
    }
    case Kind::String: append_json_string(out, string_); break;
    case Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i)
                out += ',';
            items_[i].dump_to(out);
        }
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i)
                out += ',';
            append_json_string(out, members_[i].first);
            out += ':';
            members_[i].second.dump_to(out);
        }
        out += '}';
        break;
    }
}

namespace {

// The length append_json_string will write, quotes included: a"b takes 2 + 1 + 2 + 1 = 6. A new
// escape there needs its size here, or dump's reserved room no longer fits.
std::size_t quoted_size(std::string_view text)
{
    std::size_t n = 2;
    for (unsigned char c : text) {
        const bool short_escape =
            c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f';
        n += short_escape ? 2 : c < 0x20 ? 6 : 1;
    }
    return n;
}

}  // namespace

std::size_t Json::dumped_size() const
{
    switch (kind_) {
    case Kind::Null:
        return 4;
    case Kind::Bool:
        return bool_ ? 4 : 5;
    case Kind::Number: {
        // A number's length depends on its formatting, so it is written out once and measured.
        std::string text;
        dump_to(text);
        return text.size();
    }
    case Kind::String:
        return quoted_size(string_);
    case Kind::Array: {
        // Two brackets plus a comma between neighbours: [1,2,3] gives 2 + 2 + 3 = 7.
        std::size_t n = 2 + (items_.empty() ? 0 : items_.size() - 1);
        for (const auto& item : items_)
            n += item.dumped_size();
        return n;
    }
    case Kind::Object: {
        // Braces and commas as for an array, and one colon per member: {"a":1} gives 2 + 0 + 3 + 1
        // + 1 = 7.
        std::size_t n = 2 + (members_.empty() ? 0 : members_.size() - 1);
        for (const auto& [key, value] : members_)
            n += quoted_size(key) + 1 + value.dumped_size();
        return n;
    }
    }
    return 0;
}

std::string Json::dump() const
{
    // Written into room taken once: a text that grew would leave its earlier copies (an argument
    // object may hold a password) in freed memory.
    std::string out;
    out.reserve(dumped_size());
    dump_to(out);
    return out;
}

std::string_view json_kind_name(const Json& value)
{
    switch (value.kind()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return "a boolean";
    case Json::Kind::Number: return "a number";
    case Json::Kind::String: return "a string";
    case Json::Kind::Array: return "a list";
    case Json::Kind::Object: return "an object";
    }
    return "a value";
}

namespace {

// Depth is bounded: the page parses only the back end's replies, but a bound costs nothing.
constexpr int max_depth = 128;

// Handles one text per instance. Each parse function returns false once the cursor has recorded an
// error, and callers must then stop without using the value, which may be half built.
class Parser {
public:
    // Depths 0 to 128 each need a slot. The outer vector must never be resized during a parse,
    // because parse_object holds a reference into it while it recurses.
    explicit Parser(std::string_view text) : in_(text), scratch_(max_depth + 2) {}

    Outcome<Json> document()
    {
        Json value;
        if (!parse_value(value, 0))
            return Failure{in_.error()};
        // A valid value followed by more text is refused as a whole, so "1 2" does not pass as 1.
        if (!in_.at_end()) {
            in_.fail("trailing characters");
            return Failure{in_.error()};
        }
        return value;
    }

private:
    bool parse_value(Json& out, int depth)
    {
        // The outermost value has depth 0, so depth 128 is still accepted and 129 is not. This
        // check comes before parse_object uses the depth as an index into scratch_.
        if (depth > max_depth)
            return in_.fail("nesting too deep");
        switch (in_.peek()) {
        case '\0': return in_.fail("unexpected end of input");
        case 'n': out = Json(); return in_.literal("null");
        case 't': out = Json(true); return in_.literal("true");
        case 'f': out = Json(false); return in_.literal("false");
        case '"': {
            std::string s;
            if (!in_.string(s))
                return false;
            out = Json(std::move(s));
            return true;
        }
        case '[': return parse_array(out, depth);
        case '{': return parse_object(out, depth);
        default: {
            double n = 0;
            if (!in_.number(n))
                return false;
            out = Json(n);
            return true;
        }
        }
    }

    bool parse_array(Json& out, int depth)
    {
        in_.take('[');
        out = Json::array();
        // The empty list is settled here because the loop demands a value after each comma or
        // opening bracket; that is also why [1,] fails.
        if (in_.take(']'))
            return true;
        for (;;) {
            Json item;
            if (!parse_value(item, depth + 1))
                return false;
            out.push(std::move(item));
            if (in_.take(','))
                continue;
            if (in_.take(']'))
                return true;
            return in_.fail("expected , or ]");
        }
    }

    bool parse_object(Json& out, int depth)
    {
        in_.take('{');
        // Members gather in this depth's reused vector and move out in one allocation of the
        // right size: a list of ten thousand records would otherwise grow each record's vector
        // four or five times.
        Json::Members& members = scratch_[static_cast<std::size_t>(depth)];
        members.clear();
        if (in_.take('}')) {
            out = Json::object();
            return true;
        }
        for (;;) {
            std::string key;
            // Checked ahead of the cursor's own test so that the message speaks of a key rather
            // than a string.
            if (in_.peek() != '"')
                return in_.fail("expected a key");
            if (!in_.string(key))
                return false;
            if (!in_.take(':'))
                return in_.fail("expected :");
            Json value;
            // Nested objects gather in the slots of greater depths, so the members collected so
            // far are left alone.
            if (!parse_value(value, depth + 1))
                return false;
            members.emplace_back(std::move(key), std::move(value));
            if (in_.take(','))
                continue;
            if (in_.take('}')) {
                out = Json::object(Json::Members(std::make_move_iterator(members.begin()),
                                                 std::make_move_iterator(members.end())));
                // Drops the moved-from pairs but keeps the capacity for the next object at this
                // depth.
                members.clear();
                return true;
            }
            return in_.fail("expected , or }");
        }
    }

    JsonCursor in_;
    std::vector<Json::Members> scratch_; // one per depth
};

} // namespace

Outcome<Json> Json::parse(std::string_view text)
{
    return Parser(text).document();
}

} // namespace tarnwick::ui

namespace tarnwick::ui {

void Json::wipe_texts()
{
    // Overwritten before the clear, which alone would only reset the length and leave the
    // characters in the buffer. Kinds, numbers and the shape of the tree stay, so each string
    // value remains as an empty one.
    std::fill(string_.begin(), string_.end(), '\0');
    string_.clear();
    for (auto& item : items_)
        item.wipe_texts();
    for (auto& member : members_)
        member.second.wipe_texts();
}

} // namespace tarnwick::ui
