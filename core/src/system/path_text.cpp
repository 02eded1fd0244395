#include "system/path_text.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::system {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_escaped(std::string& out, char c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\0': out += "\\0"; return;
    default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
        out += fmt::format("\\u{{{:x}}}", byte);
    else
        out += c;
}

}  // namespace

std::string lossy_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const kdbxmill::Utf8Step step = kdbxmill::utf8_step(bytes, at);
        if (step.valid)
            out.append(bytes.substr(at, step.length));
        else
            out.append(replacement_character);
        at += step.length;
    }
    return out;
}

std::string quoted_path(const std::filesystem::path& path)
{
    const std::string_view bytes = path.native();
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const kdbxmill::Utf8Step step = kdbxmill::utf8_step(bytes, at);
        if (!step.valid) {
            for (std::size_t i = 0; i < step.length; ++i)
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[at + i]));
        } else if (step.length == 1) {
            append_escaped(out, bytes[at]);
        } else {
            out.append(bytes.substr(at, step.length));
        }
        at += step.length;
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::system
