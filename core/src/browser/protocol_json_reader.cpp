// The reader of protocol JSON. One pass over the text with an explicit stack of the containers
// being filled, so that a deep text costs no stack and the depth limit holds before any value
// is walked.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "browser/protocol_json.hpp"
#include "util/hex_digit.hpp"
#include "util/utf8.hpp"

namespace tarnwick::browser {
namespace {

// Writes one code point as UTF-8: U+20AC takes the three-byte branch and gives E2 82 AC.
// Surrogates must not get here; escape_into refuses or combines them first.
void append_code_point(WipingString& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The methods share one cursor, at_, and move it forward as they accept text. The first error
// makes them return false with the value half filled, and document then drops it, so a Reader
// serves for one text only.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Json> document()
    {
        Json root;
        if (!values(root))
            return std::nullopt;
        skip_space();
        // Anything but white space after the value refuses the whole text, as in "1 2".
        if (at_ != text_.size())
            return std::nullopt;
        return root;
    }

private:
    // The pointer stays good while the container is open. In an array an open container is the
    // last element, and the array grows only after that element is closed; map nodes do not move
    // when others are added.
    struct Open {
        Json* container;
        bool is_object;
    };

    bool more() const { return at_ < text_.size(); }
    // Does no range check, so callers must have seen more() return true.
    char peek() const { return text_[at_]; }
    bool take(char c)
    {
        if (!more() || peek() != c)
            return false;
        ++at_;
        return true;
    }
    void skip_space()
    {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }

    // The whole value into the root: each turn reads one value into `slot`, then the separators
    // and closing brackets after it, which say where the next value goes.
    bool values(Json& root)
    {
        // For [1,{"a":2}] the slot is the root, then the first element, then after the comma the
        // second, then the member "a". The closing brackets then empty open_, which ends the loop.
        Json* slot = &root;
        while (true) {
            skip_space();
            if (!more())
                return false;
            if (peek() == '{' || peek() == '[') {
                const bool is_object = peek() == '{';
                ++at_;
                // With 128 containers open, the next bracket is refused before its container is
                // made.
                if (open_.size() == max_json_depth)
                    return false;
                *slot = Json(is_object ? Json::value_t::object : Json::value_t::array);
                open_.push_back({slot, is_object});
                skip_space();
                // The only place where a closing bracket may stand instead of a value. After a
                // comma a value or key must follow, so "[1,]" and "{"a":1,}" fail.
                if (!take(is_object ? '}' : ']')) {
                    slot = is_object ? member_slot() : &append(*slot);
                    if (slot == nullptr)
                        return false;
                    continue;
                }
                // An empty container is complete at once, so it leaves the stack before
                // after_value looks for what follows it in its parent.
                open_.pop_back();
            } else if (!scalar(*slot)) {
                return false;
            }
            if (!after_value(slot))
                return false;
            if (open_.empty())
                return true;
        }
    }

    // After a value: closes what ends here; sets the next slot when a "," follows.
    bool after_value(Json*& slot)
    {
        while (!open_.empty()) {
            skip_space();
            const Open top = open_.back();
            if (take(',')) {
                slot = top.is_object ? member_slot() : &append(*top.container);
                return slot != nullptr;
            }
            if (!take(top.is_object ? '}' : ']'))
                return false;
            open_.pop_back();
        }
        // The root is complete and slot still points at an old value, so values must test open_
        // before it goes round again.
        return true;
    }

    static Json& append(Json& array)
    {
        // The new element is null until the next turn fills it. The reference lasts only until
        // this array grows again.
        array.get_ref<Json::array_t&>().emplace_back();
        return array.get_ref<Json::array_t&>().back();
    }

    // A key and its colon; the slot under that key in the innermost object (emptied when the key
    // came before).
    Json* member_slot()
    {
        skip_space();
        WipingString key;
        if (!string_into(key))
            return nullptr;
        skip_space();
        if (!take(':'))
            return nullptr;
        Json& slot = open_.back().container->get_ref<Json::object_t&>()[std::move(key)];
        slot = Json();
        return &slot;
    }

    // Needs at least one character left, which values has checked. Any unknown first character
    // ends up in number, which refuses it.
    bool scalar(Json& slot)
    {
        switch (peek()) {
        case '"':
            slot = Json(Json::value_t::string);
            return string_into(slot.get_ref<WipingString&>());
        case 't': return literal("true", slot, Json(true));
        case 'f': return literal("false", slot, Json(false));
        case 'n': return literal("null", slot, Json());
        default: return number(slot);
        }
    }

    bool literal(std::string_view word, Json& slot, Json value)
    {
        // Near the end substr gives a shorter piece, which does not match. What follows the word
        // is not looked at here: in "truex" the x fails later, as it is no separator.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        slot = std::move(value);
        return true;
    }

    bool string_into(WipingString& out)
    {
        if (!take('"'))
            return false;
        while (more()) {
            const std::size_t run = at_;
            // Plain ASCII is copied in whole runs. The casts matter where char is signed: bytes
            // from 0x80 up would be negative there and pass for control characters.
            while (more() && static_cast<unsigned char>(peek()) >= 0x20 && static_cast<unsigned char>(peek()) < 0x80 &&
                   peek() != '"' && peek() != '\\')
                ++at_;
            out.append(text_.data() + run, at_ - run);
            if (!more())
                return false;
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escape_into(out))
                    return false;
                continue;
            }
            const std::size_t start = at_;
            // Moves at_ past one multi-byte sequence, whose original bytes are then copied
            // unchanged; malformed UTF-8 refuses the text.
            if (!kdbxmill::utf8_decode(text_, at_))
                return false;
            out.append(text_.data() + start, at_ - start);
        }
        return false;
    }

    bool escape_into(WipingString& out)
    {
        // Steps over the backslash on which string_into stopped.
        ++at_;
        if (!more())
            return false;
        const char c = text_[at_++];
        switch (c) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return false;
        }
        const std::optional<char32_t> unit = hex4();
        // A low surrogate cannot come first, and a high one must be followed at once by an escaped
        // low one.
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            return false;
        char32_t code_point = *unit;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (!take('\\') || !take('u'))
                return false;
            const std::optional<char32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return false;
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_code_point(out, code_point);
        return true;
    }

    std::optional<char32_t> hex4()
    {
        // at_ never exceeds the size, so the subtraction cannot wrap.
        if (text_.size() - at_ < 4)
            return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = kdbxmill::hex_digit_value(text_[at_++]);
            if (digit < 0)
                return std::nullopt;
            value = value << 4 | static_cast<char32_t>(digit);
        }
        return value;
    }

    bool digits()
    {
        const std::size_t start = at_;
        while (more() && is_digit(peek()))
            ++at_;
        return at_ > start;
    }

    bool number(Json& slot)
    {
        const std::size_t start = at_;
        const bool negative = take('-');
        // A leading 0 ends the integer part. In "01" the 1 is left over and is then refused
        // because it is no separator.
        if (take('0')) {
            // no leading zeros
        } else if (!more() || !is_digit(peek()) || !digits()) {
            return false;
        }
        // A fraction or an exponent makes the value a double even when it is whole: 1.0 and 3e4
        // are not integers to passkey_timeout.
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!digits())
                return false;
        }
        if (take('e') || take('E')) {
            integral = false;
            // At most one sign is taken: the minus is tried only when there was no plus, and
            // having neither is fine.
            if (!take('+'))
                (void)take('-');
            if (!digits())
                return false;
        }
        const std::string_view token = text_.substr(start, at_ - start);
        // An integer that fits no 64-bit type, such as 18446744073709551616, is not an error but
        // falls through and becomes a double.
        if (integral && integer(token, negative, slot))
            return true;
        // Beyond the range of doubles strtod gives the infinities or zero, as JavaScript does.
        const std::string copy(token);
        // strtod needs a terminated string, which a view into the text does not give.
        slot = Json(std::strtod(copy.c_str(), nullptr));
        return true;
    }

    // The sign picks the stored type: 5 is kept as unsigned, -5 as signed. The token holds only
    // digits after an optional minus, so from_chars reads all of it and range is the only way to
    // fail.
    static bool integer(std::string_view token, bool negative, Json& slot)
    {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (negative) {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec != std::errc{})
                return false;
            slot = Json(value);
        } else {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec != std::errc{})
                return false;
            slot = Json(value);
        }
        return true;
    }

    // Only a view, so the text must outlive the Reader; the finished Json holds its own copies.
    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Open> open_;
};

}  // namespace

std::optional<Json> read_json(std::string_view text)
{
    return Reader(text).document();
}

}  // namespace tarnwick::browser
