#include "logic/format.hpp"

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

std::string format_size(std::uint64_t bytes)
{
    char buf[48];
    if (bytes < 1024)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buf;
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

} // namespace tarnwick::ui
