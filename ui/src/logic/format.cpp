#include "logic/format.hpp"

#include <algorithm>
#include <cstdio>

namespace tarnwick::ui {

std::string fill(std::string_view templ, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

std::string_view plural(std::uint64_t count)
{
    return count == 1 ? "" : "s";
}

namespace {

// The count in units of `unit` bytes with one decimal digit. An exact half of a tenth goes up, as
// the web view's toFixed does for values it holds exactly (1280 bytes are "1.3", not the "1.2" of
// printf's round-half-to-even); the arithmetic is in whole numbers so no value is near a half by
// accident.
std::string one_decimal(std::uint64_t bytes, std::uint64_t unit, std::string_view suffix)
{
    std::uint64_t rest_tenths = ((bytes % unit) * 20 + unit) / (2 * unit); // 0 to 10
    std::uint64_t whole = bytes / unit + rest_tenths / 10;
    return std::to_string(whole) + "." + std::to_string(rest_tenths % 10) + " " + std::string(suffix);
}

std::string sized(std::uint64_t bytes, std::string_view kilo, std::string_view mega)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (bytes < 1048576)
        return one_decimal(bytes, 1024, kilo);
    return one_decimal(bytes, 1048576, mega);
}

} // namespace

std::string format_size(std::uint64_t bytes)
{
    return sized(bytes, "KB", "MB");
}

std::string size_text(std::uint64_t bytes)
{
    return sized(bytes, "KiB", "MiB");
}

namespace {

// The last component, or empty when the path has none (the root, or nothing but slashes).
std::string_view last_component(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..")
        return {};
    return name;
}

} // namespace

std::string file_name(std::string_view path)
{
    std::string_view name = last_component(path);
    return std::string(name.empty() ? path : name);
}

std::string file_stem(std::string_view path)
{
    std::string_view name = last_component(path);
    if (name.empty())
        return std::string(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string_view trim(std::string_view s)
{
    auto is_space_at = [&](std::size_t i, bool from_end) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(from_end ? s[s.size() - 1 - i] : s[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            return 1;
        // U+00A0 and U+3000, the no-break and ideographic spaces.
        if (!from_end) {
            if (s.substr(i, 2) == "\xC2\xA0")
                return 2;
            if (s.substr(i, 3) == "\xE3\x80\x80")
                return 3;
        } else {
            if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xA0")
                return 2;
            if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE3\x80\x80")
                return 3;
        }
        return 0;
    };
    while (!s.empty()) {
        std::size_t n = is_space_at(0, false);
        if (!n)
            break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        std::size_t n = is_space_at(0, true);
        if (!n)
            break;
        s.remove_suffix(n);
    }
    return s;
}

std::optional<std::uint64_t> parse_clamped(std::string_view text, std::uint64_t low, std::uint64_t high)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), high + 1);
    }
    return std::clamp(value, low, high);
}

std::string_view entry_suffix(std::uint64_t count)
{
    return count == 1 ? "y" : "ies";
}

} // namespace tarnwick::ui
