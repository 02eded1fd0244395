#include "json/json_writer.hpp"

#include <array>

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

// The bytes written as they are: all but the quote, the backslash and the control characters.
constexpr std::array<bool, 256> unescaped_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x100; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

}  // namespace

void JsonWriter::put_escaped(std::string_view text)
{
    put("\"");
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (unescaped_bytes[c])
            continue;
        std::string_view escape;
        char unicode[7];
        switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        default:
            if (c >= 0x20)
                continue;
            fmt::format_to_n(unicode, sizeof unicode, "\\u{:04x}", c);
            escape = std::string_view(unicode, 6);
        }
        put(text.substr(run, i - run));
        put(escape);
        run = i + 1;
    }
    put(text.substr(run));
    put("\"");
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
    if (kdbxmill::is_valid_utf8(text)) {
        put_escaped(text);
    } else {
        const kdbxmill::SecretBytes repaired = kdbxmill::utf8_lossy_secret(text);
        put_escaped(repaired.view());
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
    put_escaped(name);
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
