/*
 * Works on the text of a path alone, by splitting it at slashes and rebuilding it from the pieces
 * that count. Every function here goes through the same splitter, so they agree on which
 * components exist; whether the path was absolute is lost in the split and has to be read from the
 * original text.
 */
#include "system/path_parts.hpp"

#include <cerrno>
#include <string_view>
#include <vector>

#include "system/io_errors.hpp"

namespace tarnwick::system {

namespace {

// The pieces are views into the caller's text, so that text must outlive the vector.
// "/home//u/./x" gives "home", "u", "x".
std::vector<std::string_view> components_of(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    return parts;
}

void append_component(std::string& out, std::string_view part)
{
    // A root such as "/" or "//" already ends in a slash, so no second one is added after it.
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += part;
}

}  // namespace

std::optional<std::string> file_name_of(const std::filesystem::path& path)
{
    const auto parts = components_of(path.native());
    if (parts.empty() || parts.back() == "..")
        return std::nullopt;
    return std::string(parts.back());
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // The leading slash leaves no component behind, so without this test "/a" and "a" would
    // compare equal.
    return a.native().starts_with('/') == b.native().starts_with('/') &&
           components_of(a.native()) == components_of(b.native());
}

std::filesystem::path parent_of(const std::filesystem::path& path)
{
    const std::string_view text = path.native();
    const auto parts = components_of(text);
    if (parts.empty())
        return {};
    std::string parent = text.starts_with('/') ? "/" : "";
    // Stops one short of the last component; `i + 1 < size` also avoids unsigned wrap-around.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        append_component(parent, parts[i]);
    return parent;
}

Result<std::filesystem::path, IoError> absolute_lexically(const std::filesystem::path& path, const FileOps& ops)
{
    const std::string_view text = path.native();
    if (text.empty())
        return kdbxmill::fail(io_error_of_kind(EINVAL, "cannot make an empty path absolute"));
    std::string out;
    if (text.starts_with('/')) {
        // "//srv/x" has its first other byte at 2 and keeps both slashes; "///srv" finds it at 3
        // and gets one.
        const std::size_t leading = text.find_first_not_of('/');
        out = leading == 2 ? "//" : "/";
    } else {
        out = TRY(ops.current_dir()).native();
    }
    for (const std::string_view part : components_of(text))
        append_component(out, part);
    // Splitting lost the trailing slash, so it is put back, unless the result is a bare root that
    // already ends in one.
    if (text.ends_with('/') && !out.ends_with('/'))
        out += '/';
    return std::filesystem::path(std::move(out));
}

}  // namespace tarnwick::system
