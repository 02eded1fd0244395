/*
 * Reads one unquoted TOML value, be it a boolean, date, time, integer or float, from the cursor.
 * The extent of the word is settled first and the cursor moved past it; the word is then tried as
 * a boolean, as a date or time, and last as a number. Number text is checked against the grammar
 * before it is converted, so the converting helpers rely on checked digits.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/toml/scalars.hpp"
#include "util/hex_digit.hpp"

// g++ 12 sees the variant inside a moved std::expected<Value> as maybe uninitialized (a known
// false positive of its optimiser); every path here builds the value before returning it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tarnwick::toml {
namespace {

// Beyond the characters of keys, floats and times also use a plus, a point or a colon, so a whole
// value is taken as one word and judged as one.
bool is_word_char(int c)
{
    return is_bare_key_char(c) || c == '+' || c == '.' || c == ':';
}

// A digit's value, beyond every base for what is no digit.
int digit_value(char c)
{
    const int value = kdbxmill::hex_digit_value(c);
    return value < 0 ? 99 : value;
}

// Digits of the base with single underscores between them.
bool valid_digits(std::string_view s, int base)
{
    if (s.empty() || s.front() == '_' || s.back() == '_')
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            // Looking one past i stays in range, as the last character is known not to be an
            // underscore.
            if (s[i + 1] == '_')
                return false;
        } else if (digit_value(s[i]) >= base) {
            return false;
        }
    }
    return true;
}

// A decimal integer part: no leading zero unless it is the only digit.
bool valid_decimal(std::string_view s)
{
    return valid_digits(s, 10) && (s.size() == 1 || s.front() != '0');
}

std::optional<std::uint64_t> accumulate(std::string_view s, int base)
{
    std::uint64_t value = 0;
    const auto max = std::numeric_limits<std::uint64_t>::max();
    for (const char ch : s) {
        if (ch == '_')
            continue;
        const auto d = static_cast<std::uint64_t>(digit_value(ch));
        // Tested before multiplying, as unsigned arithmetic would wrap unnoticed. In base 10 with
        // 1844674407370955161 so far, a next digit 5 gives exactly the maximum and passes, while 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (max - d) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + d;
    }
    return value;
}

// Splits at the exponent, then at the point, and checks each piece. `1.` and `.5` fail on an empty
// piece, `1e5` needs no point, and `1e06` passes because only the integer part refuses leading
// zeros.
bool valid_float(std::string_view s)
{
    const std::size_t exp = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, exp);
    const std::size_t dot = mantissa.find('.');
    if (!valid_decimal(mantissa.substr(0, dot)))
        return false;
    if (dot != std::string_view::npos && !valid_digits(mantissa.substr(dot + 1), 10))
        return false;
    if (exp == std::string_view::npos)
        return dot != std::string_view::npos;
    std::string_view exponent = s.substr(exp + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-'))
        exponent.remove_prefix(1);
    return valid_digits(exponent, 10);
}

// The power of ten of a validated float text beyond the double range, enough to tell an
// overflow from an underflow.
long decimal_magnitude(const std::string& s)
{
    const std::size_t exp = s.find_first_of("eE");
    const std::string mantissa = s.substr(0, exp);
    long magnitude = 0;
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first != std::string::npos) {
        const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
        // Counts as if the number were written 0.d: `123.4` gives 3 and `0.001` gives -2. A
        // leading sign shifts both positions alike and cancels out.
        magnitude = first < dot ? static_cast<long>(dot - first) : -static_cast<long>(first - dot - 1);
    }
    long exponent = 0;
    if (exp != std::string::npos) {
        std::size_t at = exp + 1;
        const bool negative = s[at] == '-';
        if (s[at] == '-' || s[at] == '+')
            ++at;
        // Capped at each digit, so an exponent of any length cannot overflow, while the cap itself
        // is still far outside the double range.
        for (; at < s.size(); ++at)
            exponent = std::min(exponent * 10 + (s[at] - '0'), 100000L);
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent;
}

// The float of a validated text without underscores. A magnitude beyond the double range
// becomes infinity and one below it zero, as IEEE 754 rounding gives.
double to_double(const std::string& s)
{
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // On this error from_chars leaves the value untouched, so the direction is worked out from the
    // text: `1e400` has magnitude 401 and becomes infinity, `1e-400` has -399 and becomes zero.
    if (error != std::errc::result_out_of_range)
        return value;
    const bool negative = s[0] == '-';
    if (decimal_magnitude(s) <= 0)
        return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
}

Read<Value> read_number(const Cursor& c, std::string_view word, Span span)
{
    std::string_view s = word;
    const bool signed_ = !s.empty() && (s[0] == '+' || s[0] == '-');
    const bool negative = signed_ && s[0] == '-';
    if (signed_)
        s.remove_prefix(1);
    if (s == "inf")
        return Value(negative ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity(), span);
    if (s == "nan")
        return Value(negative ? -std::numeric_limits<double>::quiet_NaN()
                              : std::numeric_limits<double>::quiet_NaN(), span);
    int base = 10;
    // Must come before the float test, since `e` is also a hexadecimal digit: `0xE5` is the
    // integer 229. A sign is refused here, but leading zeros after the prefix are allowed.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
        base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
        if (signed_ || !valid_digits(s.substr(2), base))
            return c.fail(span, "invalid number");
        s.remove_prefix(2);
    } else if (s.find_first_of(".eE") != std::string_view::npos) {
        if (!valid_float(s))
            return c.fail(span, "invalid number");
        std::string plain;
        for (const char ch : word)
            if (ch != '_')
                plain += ch;
        // from_chars accepts a leading minus but no leading plus.
        if (plain[0] == '+')
            plain.erase(0, 1);
        return Value(to_double(plain), span);
    } else if (!valid_decimal(s)) {
        return c.fail(span, "invalid number");
    }
    const auto magnitude = accumulate(s, base);
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    // Sign and magnitude are kept apart, so a negative number may reach 2^63 while one without a
    // minus may use all 64 bits.
    if (!magnitude || (negative && *magnitude > most_negative))
        return c.fail(span, "integer out of range: the smallest is -9223372036854775808, the "
                            "largest 18446744073709551615");
    return Value(Integer{*magnitude, negative && *magnitude != 0}, span);
}

// A local date followed by a space and a time is one date-time.
std::size_t word_end(const Cursor& c)
{
    std::size_t end = c.at;
    while (end < c.text.size() && is_word_char(static_cast<unsigned char>(c.text[end])))
        ++end;
    // After the ten characters of `1979-05-27`, a space joins the value only if a digit follows
    // it, so a date with a comment behind it ends at the date.
    if (end - c.at == 10 && c.text[c.at + 4] == '-' && end + 1 < c.text.size() && c.text[end] == ' ' &&
        c.text[end + 1] >= '0' && c.text[end + 1] <= '9') {
        end += 1;
        while (end < c.text.size() && is_word_char(static_cast<unsigned char>(c.text[end])))
            ++end;
    }
    return end;
}

// Looks only at the leading shape, so a malformed date such as `1979-5-1` gets a message about
// dates, not numbers.
bool looks_like_date_time(std::string_view word)
{
    const auto digit = [&](std::size_t i) { return i < word.size() && word[i] >= '0' && word[i] <= '9'; };
    return (digit(0) && digit(1) && word.size() > 2 && word[2] == ':') ||
           (digit(0) && digit(1) && digit(2) && digit(3) && word.size() > 4 && word[4] == '-');
}

}  // namespace

Read<Value> read_scalar(Cursor& c)
{
    const std::size_t begin = c.at;
    const std::size_t end = word_end(c);
    const std::string_view word = c.text.substr(begin, end - begin);
    // An empty word still marks one character, the place where a value was expected.
    const Span span{begin, std::max(end, begin + 1)};
    c.at = end;
    if (word == "true" || word == "false")
        return Value(word == "true", span);
    if (looks_like_date_time(word)) {
        if (auto date_time = parse_date_time(word))
            return Value(*date_time, span);
        return c.fail(span, "invalid date or time");
    }
    if (word.empty())
        return c.fail(span, "expected a value");
    return read_number(c, word, span);
}

}  // namespace tarnwick::toml
