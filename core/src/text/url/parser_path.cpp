// The URL parser's states for the path (segments, dot segments, drive letters), the opaque path,
// the query and the fragment.

#include <string_view>

#include "text/url/parser.hpp"
#include "text/url/percent_encode.hpp"

namespace tarnwick::url::detail {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds only a, so b must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

bool is_single_dot(std::string_view segment)
{
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment)
{
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

void append_encoded(int c, EncodeSet set, kdbxmill::SecretBytes& out)
{
    const char byte = static_cast<char>(c);
    percent_encode_into(std::string_view(&byte, 1), set, out);
}

}  // namespace

// The whole text must be the two bytes; "C:x" is no drive letter.
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    // The size test comes first because text[2] exists only from three bytes up. "C:/x" passes,
    // "C:x" does not.
    return text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos;
}

bool is_single_dot_segment(std::string_view segment) { return is_single_dot(segment); }
bool is_double_dot_segment(std::string_view segment) { return is_double_dot(segment); }

// Drops the last segment, for ".." and for relative references. An empty path stays empty, so ".."
// cannot climb above the root.
void Parser::shorten_path()
{
    auto& path = url_.path_;
    // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
    if (url_.scheme() == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path.front().view()))
        return;
    if (!path.empty())
        path.pop_back();
}

// Creates the text as present but empty, which the query and fragment states then append to. An
// emplaced query also replaces one copied from a base, while "#" leaves it in place.
bool Parser::begin_query_or_fragment()
{
    if (c() == '?') {
        url_.query_.emplace();
        state_ = State::Query;
        return true;
    }
    if (c() == '#') {
        url_.fragment_.emplace();
        state_ = State::Fragment;
        return true;
    }
    return false;
}

Parser::Step Parser::path_start()
{
    if (special_) {
        state_ = State::Path;
        if (c() != '/' && c() != '\\')
            --pointer_;
    } else if (!begin_query_or_fragment() && c() != eof) {
        state_ = State::Path;
        if (c() != '/')
            --pointer_;
    }
    return {};
}

// Collects one encoded segment in buffer_ and settles it at a slash, "?", "#" or the end. "%" is
// not in the path set, so "%2e" arrives unchanged for the dot tests.
Parser::Step Parser::path()
{
    if (c() != eof && !is_slash(c()) && c() != '?' && c() != '#') {
        append_encoded(c(), EncodeSet::path(), buffer_);
        return {};
    }
    const bool slash = is_slash(c());
    auto& path = url_.path_;
    if (is_double_dot(buffer_.view())) {
        shorten_path();
        // A dot segment at the end leaves a trailing slash: "/a/b/.." becomes "/a/", held as "a"
        // and an empty segment. Before a slash nothing is added, since the next segment follows.
        if (!slash)
            path.emplace_back();
    } else if (is_single_dot(buffer_.view())) {
        if (!slash)
            path.emplace_back();
    } else {
        // Only the first segment of a file path can be a drive letter; "C|" is stored as "C:", the
        // form shorten_path() protects.
        if (url_.scheme() == "file" && path.empty() && is_windows_drive_letter(buffer_.view()))
            buffer_.data()[1] = ':';
        path.push_back(std::move(buffer_));
    }
    // The buffer may have been moved from, so the next segment starts with a new one. At a slash
    // or the end the call below changes nothing.
    buffer_ = kdbxmill::SecretBytes{};
    begin_query_or_fragment();
    return {};
}

// Appends to path_.front(), so the path must already hold its one text when this state begins.
// Spaces stay as they are, because the set covers no printable ASCII.
Parser::Step Parser::opaque_path()
{
    if (!begin_query_or_fragment() && c() != eof)
        append_encoded(c(), EncodeSet::c0_control(), url_.path_.front());
    return {};
}

// Each byte is encoded as it comes: the query's encoding is UTF-8, so nothing needs the whole
// query at once.
Parser::Step Parser::query()
{
    if (c() == '#') {
        url_.fragment_.emplace();
        state_ = State::Fragment;
    } else if (c() != eof) {
        // The apostrophe is encoded only in special URLs: "?it's" becomes "it%27s" under http.
        // Dereferencing query_ relies on it having been created before this state.
        append_encoded(c(), special_ ? EncodeSet::special_query() : EncodeSet::query(), *url_.query_);
    }
    return {};
}

// No byte ends a fragment, so a further "#" is kept: "#a#b" holds "a#b".
Parser::Step Parser::fragment()
{
    if (c() != eof)
        append_encoded(c(), EncodeSet::fragment(), *url_.fragment_);
    return {};
}

}  // namespace tarnwick::url::detail
