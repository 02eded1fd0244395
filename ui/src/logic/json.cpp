#include "logic/json.hpp"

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

const Json* Json::find(std::string_view key) const
{
    for (const auto& [k, v] : members_)
        if (k == key)
            return &v;
    return nullptr;
}

Json& Json::set(std::string_view key, Json value)
{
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
        std::string text;
        dump_to(text);
        return text.size();
    }
    case Kind::String:
        return quoted_size(string_);
    case Kind::Array: {
        std::size_t n = 2 + (items_.empty() ? 0 : items_.size() - 1);
        for (const auto& item : items_)
            n += item.dumped_size();
        return n;
    }
    case Kind::Object: {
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

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), scratch_(max_depth + 2) {}

    Outcome<Json> document()
    {
        Json value;
        if (!parse_value(value, 0))
            return Failure{error_};
        skip_space();
        if (pos_ != text_.size())
            return fail("trailing characters");
        return value;
    }

private:
    Failure fail(std::string_view what)
    {
        return Failure{std::string(what) + " at offset " + std::to_string(pos_)};
    }
    bool set_error(std::string_view what)
    {
        error_ = fail(what).text;
        return false;
    }
    void skip_space()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' ||
                                       text_[pos_] == '\t'))
            ++pos_;
    }
    bool literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word)
            return set_error("invalid literal");
        pos_ += word.size();
        return true;
    }

    bool parse_value(Json& out, int depth)
    {
        if (depth > max_depth)
            return set_error("nesting too deep");
        skip_space();
        if (pos_ >= text_.size())
            return set_error("unexpected end of input");
        char c = text_[pos_];
        switch (c) {
        case 'n': out = Json(); return literal("null");
        case 't': out = Json(true); return literal("true");
        case 'f': out = Json(false); return literal("false");
        case '"': {
            std::string s;
            if (!parse_string(s))
                return false;
            out = Json(std::move(s));
            return true;
        }
        case '[': return parse_array(out, depth);
        case '{': return parse_object(out, depth);
        default: return parse_number(out);
        }
    }

    bool parse_array(Json& out, int depth)
    {
        ++pos_;
        out = Json::array();
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            Json item;
            if (!parse_value(item, depth + 1))
                return false;
            out.push(std::move(item));
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return set_error("expected , or ]");
        }
    }

    bool parse_object(Json& out, int depth)
    {
        ++pos_;
        // Members gather in this depth's reused vector and move out in one allocation of the
        // right size: a list of ten thousand records would otherwise grow each record's vector
        // four or five times.
        Json::Members& members = scratch_[static_cast<std::size_t>(depth)];
        members.clear();
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            out = Json::object();
            return true;
        }
        for (;;) {
            skip_space();
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"')
                return set_error("expected a key");
            if (!parse_string(key))
                return false;
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return set_error("expected :");
            ++pos_;
            Json value;
            if (!parse_value(value, depth + 1))
                return false;
            members.emplace_back(std::move(key), std::move(value));
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                out = Json::object(Json::Members(std::make_move_iterator(members.begin()),
                                                 std::make_move_iterator(members.end())));
                members.clear();
                return true;
            }
            return set_error("expected , or }");
        }
    }

    bool parse_number(Json& out)
    {
        std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        auto digits = [&] {
            std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ > from;
        };
        if (!digits())
            return set_error("invalid value");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits())
                return set_error("invalid number");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (!digits())
                return set_error("invalid number");
        }
        std::string piece(text_.substr(start, pos_ - start));
        out = Json(std::strtod(piece.c_str(), nullptr));
        return true;
    }

    static void put_utf8(std::string& s, unsigned cp)
    {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(unsigned& out)
    {
        if (pos_ + 4 > text_.size())
            return set_error("invalid escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<unsigned>(c - 'A' + 10);
            else
                return set_error("invalid escape");
        }
        return true;
    }

    bool parse_string(std::string& out)
    {
        ++pos_;
        // Room for the whole text at once (escapes only shorten it): a text that grew would leave
        // copies of what it held so far, a secret among them, in freed memory.
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != '"')
            end += text_[end] == '\\' ? 2 : 1;
        out.reserve(std::min(end, text_.size()) - pos_);
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return set_error("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                break;
            char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    unsigned low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                put_utf8(out, cp);
                break;
            }
            default: return set_error("invalid escape");
            }
        }
        return set_error("unterminated string");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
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
    std::fill(string_.begin(), string_.end(), '\0');
    string_.clear();
    for (auto& item : items_)
        item.wipe_texts();
    for (auto& member : members_)
        member.second.wipe_texts();
}

} // namespace tarnwick::ui
