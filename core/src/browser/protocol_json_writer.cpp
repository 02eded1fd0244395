// The writer of protocol JSON: measured first, then written into a buffer of exactly that size,
// so that no grown and abandoned copy of a reply's text is left in memory.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "browser/protocol_json.hpp"
#include "util/utf8.hpp"

namespace tarnwick::browser {
namespace {

// U+FFFD in UTF-8. It adds three bytes for each invalid step, whatever length that step had in the
// input.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Counts the bytes it is given.
struct Measure {
    std::size_t size = 0;
    void put(char) { ++size; }
    void put(std::string_view text) { size += text.size(); }
};

// Writes them into the buffer, whose capacity was measured.
struct Write {
    kdbxmill::SecretBytes& out;
    void put(char c) { out.push_back(static_cast<std::uint8_t>(c)); }
    void put(std::string_view text) { out.extend(text); }
};

// Both sinks go through this one walk, so the measured size and the written bytes cannot drift
// apart: an escape added here counts in both.
template <class Sink>
void put_string(Sink& sink, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    sink.put('"');
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // A byte from 0x80 up is judged together with those after it: a valid sequence passes
        // through whole, an invalid one becomes the replacement. The index moves by step.length,
        // so the loop relies on that never being zero.
        if (c >= 0x80) {
            const kdbxmill::Utf8Step step = kdbxmill::utf8_step(text, at);
            sink.put(step.valid ? text.substr(at, step.length) : replacement);
            at += step.length;
            continue;
        }
        ++at;
        switch (c) {
        case '"': sink.put("\\\""); break;
        case '\\': sink.put("\\\\"); break;
        case '\b': sink.put("\\b"); break;
        case '\f': sink.put("\\f"); break;
        case '\n': sink.put("\\n"); break;
        case '\r': sink.put("\\r"); break;
        case '\t': sink.put("\\t"); break;
        default:
            if (c < 0x20) {
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                sink.put(std::string_view(escaped, sizeof escaped));
            } else {
                sink.put(static_cast<char>(c));
            }
        }
    }
    sink.put('"');
}

template <class Sink>
void put_number(Sink& sink, const Json& value)
{
    // The longest texts fit in 40 characters: 20 for the largest uint64 or the smallest int64, 24
    // for a double such as -1.7976931348623157e+308.
    std::array<char, 40> digits{};
    char* end = digits.data();
    // Unsigned is asked first because the JSON library counts unsigned values as integers too:
    // read as int64, 18446744073709551615 would come out as -1. NaN and infinity have no JSON form
    // and become null.
    if (value.is_number_unsigned())
        end = fmt::format_to(digits.data(), "{}", value.get<std::uint64_t>());
    else if (value.is_number_integer())
        end = fmt::format_to(digits.data(), "{}", value.get<std::int64_t>());
    else if (const double d = value.get<double>(); std::isfinite(d))
        end = fmt::format_to(digits.data(), "{}", d);
    else
        end = fmt::format_to(digits.data(), "null");
    sink.put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// Calls itself for array items and object members, so the stack it needs grows with the nesting
// depth of the value.
template <class Sink>
void put_value(Sink& sink, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: sink.put("null"); return;
    case Json::value_t::boolean: sink.put(value.get<bool>() ? "true" : "false"); return;
    case Json::value_t::string: {
        const WipingString& text = value.get_ref<const WipingString&>();
        put_string(sink, {text.data(), text.size()});
        return;
    }
    case Json::value_t::array: {
        sink.put('[');
        bool first = true;
        for (const Json& item : value) {
            // The exchange yields true for the first item alone, so commas fall between items:
            // [1,2] measures 5 bytes, an empty array 2.
            if (!std::exchange(first, false))
                sink.put(',');
            put_value(sink, item);
        }
        sink.put(']');
        return;
    }
    case Json::value_t::object: {
        sink.put('{');
        bool first = true;
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
            if (!std::exchange(first, false))
                sink.put(',');
            put_string(sink, {key.data(), key.size()});
            sink.put(':');
            put_value(sink, item);
        }
        sink.put('}');
        return;
    }
    case Json::value_t::binary: sink.put("null"); return;
    default: put_number(sink, value); return;
    }
}

}  // namespace

std::size_t written_json_size(const Json& value)
{
    Measure measure;
    put_value(measure, value);
    return measure.size;
}

kdbxmill::SecretBytes write_json(const Json& value)
{
    // The value is walked twice and must be the same both times: a longer second walk would
    // outgrow the capacity reserved here.
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(written_json_size(value));
    Write write{out};
    put_value(write, value);
    return out;
}

}  // namespace tarnwick::browser
