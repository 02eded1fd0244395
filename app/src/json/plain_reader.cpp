#include "json/plain_reader.hpp"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <locale.h>

#include "json/json_reader.hpp"
#include "json/string_escapes.hpp"
#include "util/hex_digit.hpp"
#include "util/utf8.hpp"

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

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Whether the number as written is too large for a double, which the library refuses: read in
// the C locale, whatever the program's.
bool overflows_double(std::string_view written)
{
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(written);
    return std::isinf(::strtod_l(copy.c_str(), nullptr, c_locale));
}

// A failure: the reader stops. Either `fault` describes the text's first fault, or the reader met
// something it leaves to the library (strict mode only).
class PlainReader {
public:
    // `lenient`: check only, taking every number form and a byte-order mark as the library does,
    // and refusing nesting past the limit with the library's own text.
    PlainReader(std::string_view text, bool lenient)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())), at_(begin_), end_(begin_ + text.size()),
          lenient_(lenient)
    {
    }

    // Of a top-level object, only the members whose keys `keep` holds are built (all of them
    // without it); the others are checked and dropped.
    bool document(JsonValue& root, const std::span<const std::string_view>* keep)
    {
        keep_ = keep;
        if (!byte_order_mark())
            return false;
        skip_space();
        const bool read = lenient_ ? value<false>(nullptr, 0) : value<true>(&root, 0);
        if (!read)
            return false;
        skip_space();
        return at_ == end_ || unexpected();
    }

    const std::optional<PlainJsonFault>& fault() const { return fault_; }

private:
    bool more() const { return at_ != end_; }
    bool next_is(unsigned char c) const { return at_ != end_ && *at_ == c; }

    void skip_space()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t'))
            ++at_;
    }

    // Describes the fault the library's reader stops at: the byte at `failing` (the end of the
    // text when there is none) in a token whose bytes from `from` on may break UTF-8. Always false.
    bool fault_at(const unsigned char* from, const unsigned char* failing)
    {
        if (fault_)
            return false;
        const auto at = static_cast<std::size_t>(failing - begin_);
        const unsigned char* const stop = failing == end_ ? end_ : failing + 1;
        const std::string_view window(reinterpret_cast<const char*>(from), static_cast<std::size_t>(stop - from));
        if (!kdbxmill::is_valid_utf8(window))
            fault_ = PlainJsonFault{fmt::format("invalid UTF-8 in the JSON text at byte {}", at)};
        else if (failing == end_)
            fault_ = PlainJsonFault{fmt::format("the JSON text ends early at byte {}", at)};
        else
            fault_ = PlainJsonFault{fmt::format("invalid JSON at byte {}", at)};
        return false;
    }

    // Something left to the library. Always false.
    bool unsure() const { return false; }

    // A byte-order mark may open the text, as the library allows.
    bool byte_order_mark()
    {
        if (!next_is(0xEF))
            return true;
        if (!lenient_)
            return unsure();
        constexpr unsigned char mark[] = {0xEF, 0xBB, 0xBF};
        for (const unsigned char expected : mark) {
            if (at_ == end_ || *at_ != expected)
                return fault_at(begin_, at_);
            ++at_;
        }
        return true;
    }

    // At a token the grammar does not allow here: the library reads that whole token first, so
    // its fault is where the token fails, or else at its last byte.
    bool unexpected()
    {
        const unsigned char* const start = at_;
        if (!more() || *at_ == '\0')
            return fault_at(at_, at_);
        switch (*at_) {
        case '"': {
            std::string_view raw;
            bool escaped = false;
            if (!scan_string(raw, escaped))
                return false;
            return fault_at(at_ - 1, at_ - 1);
        }
        case 't': return literal("true") && fault_at(at_ - 1, at_ - 1);
        case 'f': return literal("false") && fault_at(at_ - 1, at_ - 1);
        case 'n': return literal("null") && fault_at(at_ - 1, at_ - 1);
        default: break;
        }
        if (*at_ == '-' || is_digit(*at_)) {
            NumberForm form;
            if (!scan_number(form))
                return false;
            return fault_at(at_ - 1, at_ - 1);
        }
        return fault_at(start, start);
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
            return unexpected();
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
                unescape_value(raw, escaped, into.text);
            return true;
        }
        case 't': into.kind = JsonValue::Kind::Bool; into.boolean = true; return literal("true");
        case 'f': into.kind = JsonValue::Kind::Bool; into.boolean = false; return literal("false");
        case 'n': into.kind = JsonValue::Kind::Null; return literal("null");
        default: break;
        }
        if (*at_ == '-' || is_digit(*at_))
            return number(into);
        return unexpected();
    }

    // The library compares a literal byte by byte and stops at the first that differs.
    bool literal(std::string_view word)
    {
        for (const char expected : word) {
            if (at_ == end_ || *at_ != static_cast<unsigned char>(expected))
                return fault_at(at_, at_);
            ++at_;
        }
        return true;
    }

    struct NumberForm {
        const unsigned char* begin = nullptr;
        bool negative = false;
        bool integer = true;  // no fraction, no exponent
    };

    // One number by JSON's grammar, as the library scans it: it ends at the first byte that cannot
    // continue it ("01" is the number 0 and then another token), and fails at a byte that must be
    // a digit and is not.
    bool scan_number(NumberForm& form)
    {
        form.begin = at_;
        form.negative = next_is('-');
        if (form.negative)
            ++at_;
        if (!more() || !is_digit(*at_))
            return fault_at(at_, at_);
        if (*at_ == '0')
            ++at_;
        else
            skip_digits();
        if (next_is('.')) {
            form.integer = false;
            ++at_;
            if (!more() || !is_digit(*at_))
                return fault_at(at_, at_);
            skip_digits();
        }
        if (next_is('e') || next_is('E')) {
            form.integer = false;
            ++at_;
            if (next_is('+') || next_is('-'))
                ++at_;
            if (!more() || !is_digit(*at_))
                return fault_at(at_, at_);
            skip_digits();
        }
        return true;
    }

    void skip_digits()
    {
        while (more() && is_digit(*at_))
            ++at_;
    }

    // An integer the library reads as one: non-negative ones up to 2^64 - 1, negative ones (and
    // "-0") down to -2^63. Any other number is left to the library; checked, it may be anything
    // but too large for a double.
    bool number(JsonValue& out)
    {
        NumberForm form;
        if (!scan_number(form))
            return false;
        const std::string_view written(reinterpret_cast<const char*>(form.begin), static_cast<std::size_t>(at_ - form.begin));
        std::optional<std::uint64_t> magnitude = form.integer ? integer_magnitude(written) : std::nullopt;
        constexpr std::uint64_t lowest_magnitude = std::uint64_t{1} << 63;
        if (magnitude && form.negative && *magnitude > lowest_magnitude)
            magnitude.reset();
        if (!magnitude) {
            if (!lenient_)
                return unsure();
            return !overflows_double(written) || fault_at(at_ - 1, at_ - 1);
        }
        if (!form.negative) {
            out.kind = JsonValue::Kind::Unsigned;
            out.unsigned_value = *magnitude;
            return true;
        }
        out.kind = JsonValue::Kind::Negative;
        out.negative = *magnitude == lowest_magnitude ? INT64_MIN : -static_cast<std::int64_t>(*magnitude);
        return true;
    }

    // The digits' value, sign aside; none past 2^64 - 1.
    static std::optional<std::uint64_t> integer_magnitude(std::string_view written)
    {
        std::uint64_t magnitude = 0;
        for (const char c : written) {
            if (c == '-')
                continue;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (magnitude > (UINT64_MAX - digit) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
        }
        return magnitude;
    }

    bool kept(std::string_view key, std::size_t open) const
    {
        return open != 0 || keep_ == nullptr || std::ranges::find(*keep_, key) != keep_->end();
    }

    // A container past the depth limit: the library's reader stops there with this text.
    bool too_deep()
    {
        if (!lenient_)
            return unsure();
        if (!fault_)
            fault_ = PlainJsonFault{fmt::format("JSON nested deeper than {} levels", max_json_depth)};
        return false;
    }

    template <bool build>
    bool object(JsonValue& out, std::size_t open)
    {
        if (open == max_json_depth)
            return too_deep();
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
            if (!next_is('"'))
                return unexpected();
            if (!scan_string(raw_key, escaped))
                return false;
            skip_space();
            if (!next_is(':'))
                return unexpected();
            ++at_;
            skip_space();
            std::string key;
            if (build)
                unescape_key(raw_key, escaped, key);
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
                return unexpected();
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
            return too_deep();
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
                return unexpected();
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
    // false for a control character, a bad escape or surrogate, bytes that are not UTF-8 as
    // RFC 3629 has it, or the end of the text. `raw` is the body as written, `escaped` whether it
    // holds a backslash.
    bool scan_string(std::string_view& raw, bool& escaped)
    {
        const unsigned char* const begin = ++at_;
        escaped = false;
        for (;;) {
            skip_plain_bytes();
            if (at_ == end_)
                return fault_at(at_, at_);
            const unsigned char c = *at_;
            if (c == '"')
                break;
            if (c == '\\') {
                escaped = true;
                if (!check_escape())
                    return false;
            } else if (c < 0x20) {
                return fault_at(at_, at_);
            } else if (!check_utf8_sequence()) {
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

    // At a lead byte of 0x80 or above: steps over one well-formed sequence, or fails at the first
    // byte that breaks it.
    bool check_utf8_sequence()
    {
        const unsigned char* const lead_at = at_;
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
            return fault_at(lead_at, lead_at);
        }
        for (std::size_t i = 1; i <= continuation; ++i) {
            const unsigned char* const byte = lead_at + i;
            if (byte == end_ || *byte < (i == 1 ? low : 0x80) || *byte > (i == 1 ? high : 0xBF))
                return fault_at(lead_at, byte);
        }
        at_ += continuation + 1;
        return true;
    }

    // The four hex digits after "\u" at `at`, or the first byte that is none.
    std::variant<long, const unsigned char*> code_unit(const unsigned char* at) const
    {
        long unit = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            if (at == end_)
                return at;
            const int digit = kdbxmill::hex_digit_value(static_cast<char>(*at));
            if (digit < 0)
                return at;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    // At a backslash: steps over one escape, a surrogate pair counting as one. The library fails
    // at the first byte that cannot continue the escape, or at the last digit of a surrogate that
    // does not pair.
    bool check_escape()
    {
        const unsigned char* const backslash = at_;
        const unsigned char* const kind = at_ + 1;
        if (kind == end_)
            return fault_at(backslash, kind);
        switch (*kind) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            at_ += 2;
            return true;
        case 'u': break;
        default: return fault_at(backslash, kind);
        }
        const auto first = code_unit(at_ + 2);
        if (const auto* failing = std::get_if<const unsigned char*>(&first))
            return fault_at(backslash, *failing);
        const long unit = std::get<long>(first);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fault_at(backslash, at_ + 5);
        at_ += 6;
        if (unit < 0xD800 || unit > 0xDBFF)
            return true;
        for (const unsigned char expected : {static_cast<unsigned char>('\\'), static_cast<unsigned char>('u')}) {
            if (at_ == end_ || *at_ != expected)
                return fault_at(backslash, at_);
            ++at_;
        }
        const auto second = code_unit(at_);
        if (const auto* failing = std::get_if<const unsigned char*>(&second))
            return fault_at(backslash, *failing);
        const long low = std::get<long>(second);
        if (low < 0xDC00 || low > 0xDFFF)
            return fault_at(backslash, at_ + 3);
        at_ += 4;
        return true;
    }

    const unsigned char* const begin_;
    const unsigned char* at_;
    const unsigned char* const end_;
    const bool lenient_;
    const std::span<const std::string_view>* keep_ = nullptr;
    std::optional<PlainJsonFault> fault_;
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
    PlainJsonRead read = read_plain_json_or_fault(text, keep);
    if (auto* value = std::get_if<JsonValue>(&read))
        return std::move(*value);
    return std::nullopt;
}

PlainJsonRead read_plain_json_or_fault(std::string_view text, const std::span<const std::string_view>* keep)
{
    JsonValue root;
    PlainReader reader(text, false);
    if (reader.document(root, keep))
        return root;
    if (reader.fault())
        return *reader.fault();
    return PlainJsonUnsure{};
}

std::optional<PlainJsonFault> check_json_text(std::string_view text)
{
    JsonValue unused;
    PlainReader reader(text, true);
    if (reader.document(unused, nullptr))
        return std::nullopt;
    return reader.fault();
}

}  // namespace tarnwick::app
