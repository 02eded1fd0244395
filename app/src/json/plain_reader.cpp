#include "json/plain_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/json_reader.hpp"
#include "util/hex_digit.hpp"

namespace tarnwick::app {
namespace {

// The bytes a string can hold as they are: printable ASCII other than the quote and the
// backslash. Everything else is the end, an escape, a control character or a UTF-8 sequence.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

class PlainReader {
public:
    explicit PlainReader(std::string_view text)
        : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size())
    {
    }

    // Of a top-level object, only the members whose keys `keep` holds are built (all of them
    // without it); the others are checked and dropped.
    bool document(JsonValue& root, const std::span<const std::string_view>* keep)
    {
        keep_ = keep;
        skip_space();
        if (!value<true>(&root, 0))
            return false;
        skip_space();
        return at_ == end_;
    }

private:
    bool more() const { return at_ != end_; }
    bool next_is(unsigned char c) const { return at_ != end_ && *at_ == c; }

    void skip_space()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }

    // One value into `out`, or only checked when not `build`. `open` is how many containers
    // enclose it.
    template <bool build>
    bool value(JsonValue* out, std::size_t open)
    {
        if constexpr (build) {
            return value_into<true>(*out, open);
        } else {
            JsonValue unused;
            return value_into<false>(unused, open);
        }
    }

    template <bool build>
    bool value_into(JsonValue& into, std::size_t open)
    {
        if (!more())
            return false;
        switch (*at_) {
        case '{': return object<build>(into, open);
        case '[': return array<build>(into, open);
        case '"': {
            into.kind = JsonValue::Kind::String;
            std::string_view raw;
            bool escaped = false;
            if (!scan_string(raw, escaped))
                return false;
            if (build)
                string_value(raw, escaped, into.text);
            return true;
        }
        case 't': into.kind = JsonValue::Kind::Bool; into.boolean = true; return literal("true");
        case 'f': into.kind = JsonValue::Kind::Bool; into.boolean = false; return literal("false");
        case 'n': into.kind = JsonValue::Kind::Null; return literal("null");
        default: return integer(into);
        }
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(at_), word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    // An integer the library reads as one: non-negative ones up to 2^64 - 1, negative ones (and
    // "-0") down to -2^63. Anything with a fraction or an exponent is left to the library.
    bool integer(JsonValue& out)
    {
        const bool negative = next_is('-');
        if (negative)
            ++at_;
        if (!more() || *at_ < '0' || *at_ > '9')
            return false;
        std::uint64_t magnitude = 0;
        if (*at_ == '0') {
            ++at_;
        } else {
            while (more() && *at_ >= '0' && *at_ <= '9') {
                const auto digit = static_cast<std::uint64_t>(*at_ - '0');
                if (magnitude > (UINT64_MAX - digit) / 10)
                    return false;
                magnitude = magnitude * 10 + digit;
                ++at_;
            }
        }
        if (next_is('.') || next_is('e') || next_is('E') || (more() && *at_ >= '0' && *at_ <= '9'))
            return false;
        if (!negative) {
            out.kind = JsonValue::Kind::Unsigned;
            out.unsigned_value = magnitude;
            return true;
        }
        constexpr std::uint64_t lowest_magnitude = std::uint64_t{1} << 63;
        if (magnitude > lowest_magnitude)
            return false;
        out.kind = JsonValue::Kind::Negative;
        out.negative = magnitude == lowest_magnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool kept(std::string_view key, std::size_t open) const
    {
        return open != 0 || keep_ == nullptr || std::ranges::find(*keep_, key) != keep_->end();
    }

    template <bool build>
    bool object(JsonValue& out, std::size_t open)
    {
        if (open == max_json_depth)
            return false;
        ++at_;
        out.kind = JsonValue::Kind::Object;
        skip_space();
        if (next_is('}')) {
            ++at_;
            return true;
        }
        // The members gather on a stack shared by every level and move into the object once it
        // is whole, so each object's vector is allocated once at its size.
        const std::size_t first = members_.size();
        for (;;) {
            std::string_view raw_key;
            bool escaped = false;
            if (!next_is('"') || !scan_string(raw_key, escaped))
                return false;
            skip_space();
            if (!next_is(':'))
                return false;
            ++at_;
            skip_space();
            std::string key;
            if (build)
                key_text(raw_key, escaped, key);
            if (build && kept(key, open)) {
                JsonValue member;
                if (!value<true>(&member, open + 1))
                    return false;
                members_.push_back(JsonMember{std::move(key), std::move(member)});
            } else if (!value<false>(nullptr, open + 1)) {
                return false;
            }
            skip_space();
            if (next_is(',')) {
                ++at_;
                skip_space();
                continue;
            }
            if (!next_is('}'))
                return false;
            ++at_;
            break;
        }
        if (build) {
            out.members.reserve(members_.size() - first);
            for (std::size_t i = first; i < members_.size(); ++i)
                out.members.push_back(std::move(members_[i]));
            members_.resize(first);
        }
        return true;
    }

    template <bool build>
    bool array(JsonValue& out, std::size_t open)
    {
        if (open == max_json_depth)
            return false;
        ++at_;
        out.kind = JsonValue::Kind::Array;
        skip_space();
        if (next_is(']')) {
            ++at_;
            return true;
        }
        const std::size_t first = items_.size();
        for (;;) {
            JsonValue item;
            if (!value<build>(&item, open + 1))
                return false;
            if (build)
                items_.push_back(std::move(item));
            skip_space();
            if (next_is(',')) {
                ++at_;
                skip_space();
                continue;
            }
            if (!next_is(']'))
                return false;
            ++at_;
            break;
        }
        if (build) {
            out.items.reserve(items_.size() - first);
            for (std::size_t i = first; i < items_.size(); ++i)
                out.items.push_back(std::move(items_[i]));
            items_.resize(first);
        }
        return true;
    }

    // A string's body, checked from the opening quote to the closing one, which it steps over:
    // false for a control character, a bad escape or surrogate, or bytes that are not UTF-8 as
    // RFC 3629 has it. `raw` is the body as written, `escaped` whether it holds a backslash.
    bool scan_string(std::string_view& raw, bool& escaped)
    {
        const unsigned char* const begin = ++at_;
        escaped = false;
        for (;;) {
            skip_plain_bytes();
            if (at_ == end_)
                return false;
            const unsigned char c = *at_;
            if (c == '"')
                break;
            if (c == '\\') {
                escaped = true;
                if (!check_escape())
                    return false;
            } else if (c < 0x20 || !check_utf8_sequence()) {
                return false;
            }
        }
        raw = std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(at_ - begin));
        ++at_;
        return true;
    }

    // Steps over plain bytes, eight at a time while no byte of the eight needs a look of its own
    // (a control character, the quote, the backslash or one of 0x80 and above).
    void skip_plain_bytes()
    {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        while (end_ - at_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at_, 8);
            const std::uint64_t special = ((word - ones * 0x20) & ~word) | has_zero(word ^ (ones * '"')) |
                                          has_zero(word ^ (ones * '\\')) | word;
            if ((special & highs) != 0)
                break;
            at_ += 8;
        }
        while (at_ != end_ && plain_bytes[*at_])
            ++at_;
    }

    // At a lead byte of 0x80 or above: steps over one well-formed sequence.
    bool check_utf8_sequence()
    {
        const unsigned char lead = *at_;
        std::size_t continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;  // the range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end_ - at_) <= continuation)
            return false;
        if (at_[1] < low || at_[1] > high)
            return false;
        for (std::size_t i = 2; i <= continuation; ++i)
            if (at_[i] < 0x80 || at_[i] > 0xBF)
                return false;
        at_ += continuation + 1;
        return true;
    }

    // The four hex digits after "\u" at `at`, or -1.
    long code_unit(const unsigned char* at) const
    {
        if (end_ - at < 4)
            return -1;
        long unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = kdbxmill::hex_digit_value(static_cast<char>(at[i]));
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    // At a backslash: steps over one escape, a surrogate pair counting as one.
    bool check_escape()
    {
        if (end_ - at_ < 2)
            return false;
        switch (at_[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            at_ += 2;
            return true;
        case 'u': break;
        default: return false;
        }
        const long unit = code_unit(at_ + 2);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        at_ += 6;
        if (unit < 0xD800 || unit > 0xDBFF)
            return true;
        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u')
            return false;
        const long second = code_unit(at_ + 2);
        if (second < 0xDC00 || second > 0xDFFF)
            return false;
        at_ += 6;
        return true;
    }

    // The body of a checked string with its escapes undone, appended through `put`.
    template <class Put>
    static void unescape(std::string_view raw, Put put)
    {
        std::size_t i = 0;
        while (i < raw.size()) {
            const std::size_t backslash = raw.find('\\', i);
            const std::size_t run_end = backslash == raw.npos ? raw.size() : backslash;
            put(raw.substr(i, run_end - i));
            if (backslash == raw.npos)
                return;
            const char kind = raw[backslash + 1];
            i = backslash + 2;
            char simple = 0;
            switch (kind) {
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': break;
            default: simple = kind; break;  // the quote, the backslash and the solidus
            }
            if (kind != 'u') {
                put(std::string_view(&simple, 1));
                continue;
            }
            const auto unit_at = [&](std::size_t at) {
                long unit = 0;
                for (std::size_t k = 0; k < 4; ++k)
                    unit = unit * 16 + kdbxmill::hex_digit_value(raw[at + k]);
                return unit;
            };
            long point = unit_at(i);
            i += 4;
            if (point >= 0xD800 && point <= 0xDBFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
                i += 6;
            }
            char utf8[4];
            std::size_t length = 0;
            if (point < 0x80) {
                utf8[length++] = static_cast<char>(point);
            } else if (point < 0x800) {
                utf8[length++] = static_cast<char>(0xC0 | (point >> 6));
                utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
            } else if (point < 0x10000) {
                utf8[length++] = static_cast<char>(0xE0 | (point >> 12));
                utf8[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
            } else {
                utf8[length++] = static_cast<char>(0xF0 | (point >> 18));
                utf8[length++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                utf8[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
            }
            put(std::string_view(utf8, length));
        }
    }

    // A string value goes straight into its wiping buffer: any of them may be a secret.
    static void string_value(std::string_view raw, bool escaped, kdbxmill::SecretBytes& out)
    {
        if (!escaped) {
            out = kdbxmill::SecretBytes(raw);
            return;
        }
        // Undoing escapes never lengthens the text.
        out = kdbxmill::SecretBytes::with_capacity(raw.size());
        unescape(raw, [&](std::string_view piece) { out.extend(piece); });
    }

    static void key_text(std::string_view raw, bool escaped, std::string& out)
    {
        if (!escaped) {
            out.assign(raw);
            return;
        }
        out.reserve(raw.size());
        unescape(raw, [&](std::string_view piece) { out.append(piece); });
    }

    const unsigned char* at_;
    const unsigned char* const end_;
    const std::span<const std::string_view>* keep_ = nullptr;
    std::vector<JsonMember> members_;
    std::vector<JsonValue> items_;
};

}  // namespace

std::optional<JsonValue> read_plain_json(std::string_view text)
{
    return read_plain_json_members(text, nullptr);
}

std::optional<JsonValue> read_plain_json_members(std::string_view text, const std::span<const std::string_view>* keep)
{
    JsonValue root;
    PlainReader reader(text);
    if (!reader.document(root, keep))
        return std::nullopt;
    return root;
}

}  // namespace tarnwick::app
