#include "json/json_writer.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::app {

void JsonWriter::before_value()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!written_.empty()) {
        if (written_.back())
            put(",");
        written_.back() = true;
    }
}

namespace {

// What a byte of a text asks for: copied as it is, escaped, or the start of a sequence that
// must be checked for UTF-8.
enum class ByteKind : std::uint8_t { Plain, Escaped, Multibyte };

constexpr std::array<ByteKind, 256> byte_kinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int c = 0; c < 0x100; ++c)
        kinds[static_cast<std::size_t>(c)] = c < 0x20 || c == '"' || c == '\\' ? ByteKind::Escaped
                                             : c < 0x80                        ? ByteKind::Plain
                                                                               : ByteKind::Multibyte;
    return kinds;
}();

// The escape of a quote, a backslash or a control character.
std::string_view escape_of(unsigned char c, std::array<char, 7>& unicode)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default:
        fmt::format_to_n(unicode.data(), unicode.size(), "\\u{:04x}", c);
        return std::string_view(unicode.data(), 6);
    }
}

// Whether any of the eight bytes is not Plain: a control character, a quote, a backslash or a
// byte of 0x80 and above (the classic tests for a zero byte and for a byte below n, per byte).
constexpr bool any_not_plain(std::uint64_t bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zero_in = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below_space = (bytes - ones * 0x20) & ~bytes & highs;
    return ((bytes & highs) | below_space | zero_in(bytes ^ (ones * '"')) | zero_in(bytes ^ (ones * '\\'))) != 0;
}

}  // namespace

// One pass checks the text for UTF-8 and finds what needs escaping; the runs between escapes go
// in whole. A text that turns out not to be UTF-8 is taken back out.
bool JsonWriter::put_escaped(std::string_view text)
{
    const std::size_t start = out_.size();
    put("\"");
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Plain text, the common case, is passed over eight bytes at a time.
        std::uint64_t eight = 0;
        if (i + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if (!any_not_plain(eight)) {
                i += sizeof eight;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        switch (byte_kinds[c]) {
        case ByteKind::Plain:
            ++i;
            continue;
        case ByteKind::Multibyte: {
            const kdbxmill::Utf8Step step = kdbxmill::utf8_step(text, i);
            if (!step.valid) {
                out_.resize(start);
                return false;
            }
            i += step.length;
            continue;
        }
        case ByteKind::Escaped: {
            std::array<char, 7> unicode{};
            put(text.substr(run, i - run));
            put(escape_of(c, unicode));
            run = ++i;
            continue;
        }
        }
    }
    put(text.substr(run));
    put("\"");
    return true;
}

JsonWriter& JsonWriter::null()
{
    before_value();
    put("null");
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value)
{
    before_value();
    put(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value)
{
    before_value();
    char digits[24];
    put(std::string_view(digits, static_cast<std::size_t>(fmt::format_to(digits, "{}", value) - digits)));
    return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value)
{
    before_value();
    char digits[24];
    put(std::string_view(digits, static_cast<std::size_t>(fmt::format_to(digits, "{}", value) - digits)));
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text)
{
    before_value();
    if (!put_escaped(text)) {
        const kdbxmill::SecretBytes repaired = kdbxmill::utf8_lossy_secret(text);
        (void)put_escaped(repaired.view());
    }
    return *this;
}

JsonWriter& JsonWriter::path(const std::filesystem::path& path)
{
    if (!kdbxmill::is_valid_utf8(path.native()) && !failure_)
        failure_ = std::string(path_not_utf8_text);
    return string(path.native());
}

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& text)
{
    return text ? string(*text) : null();
}

JsonWriter& JsonWriter::optional_path(const std::optional<std::filesystem::path>& path)
{
    return path ? this->path(*path) : null();
}

JsonWriter& JsonWriter::raw(std::string_view json)
{
    before_value();
    put(json);
    return *this;
}

JsonWriter& JsonWriter::begin_object()
{
    before_value();
    put("{");
    written_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    before_value();
    if (!put_escaped(name)) {
        const kdbxmill::SecretBytes repaired = kdbxmill::utf8_lossy_secret(name);
        (void)put_escaped(repaired.view());
    }
    put(":");
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    written_.pop_back();
    put("}");
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    before_value();
    put("[");
    written_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    written_.pop_back();
    put("]");
    return *this;
}

kdbxmill::Result<kdbxmill::SecretBytes, std::string> JsonWriter::finish() &&
{
    if (failure_)
        return kdbxmill::fail(std::move(*failure_));
    return std::move(out_);
}

kdbxmill::SecretBytes json_string(std::string_view text)
{
    JsonWriter writer;
    writer.string(text);
    return MUST(std::move(writer).finish());
}

}  // namespace tarnwick::app
