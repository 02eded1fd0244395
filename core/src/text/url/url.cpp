/*
 * Holds what a parsed URL can do after parsing: copying, reading its parts, writing it out,
 * comparing and editing its path. The parts stay percent-encoded as the parser stored them, so
 * writing only joins them with their delimiters. An absent query or fragment is kept apart from an
 * empty one throughout. The table of special schemes here also supplies the default ports.
 */
#include "text/url/url.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "text/url/parser.hpp"
#include "util/panic.hpp"

namespace tarnwick::url {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The comparison is exact, so the scheme must be in lower case. Null means that the scheme is not
// special.
const SpecialScheme* find_special(std::string_view scheme)
{
    for (const SpecialScheme& special : special_schemes)
        if (special.name == scheme)
            return &special;
    return nullptr;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

// None has two meanings here: file is special but has no port, and other schemes are not in the
// table.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    const SpecialScheme* special = find_special(scheme);
    return special != nullptr ? special->port : std::nullopt;
}

namespace detail {

std::vector<kdbxmill::SecretBytes> clone_path(const std::vector<kdbxmill::SecretBytes>& path)
{
    std::vector<kdbxmill::SecretBytes> copy;
    copy.reserve(path.size());
    for (const kdbxmill::SecretBytes& segment : path)
        copy.push_back(segment.clone());
    return copy;
}

std::optional<kdbxmill::SecretBytes> clone_text(const std::optional<kdbxmill::SecretBytes>& text)
{
    return text ? std::optional(text->clone()) : std::nullopt;
}

}  // namespace detail

// Secret buffers are copied through clone(), so each member is listed by hand. A new field must be
// added here and in operator==, or copies and comparisons would miss it.
Url::Url(const Url& other)
    : scheme_(other.scheme_.clone()),
      username_(other.username_.clone()),
      password_(other.password_.clone()),
      host_(other.host_),
      port_(other.port_),
      opaque_path_(other.opaque_path_),
      path_(detail::clone_path(other.path_)),
      query_(detail::clone_text(other.query_)),
      fragment_(detail::clone_text(other.fragment_))
{
}

Url& Url::operator=(const Url& other)
{
    // The temporary makes this a move assignment, not a call to itself. If copying throws, the old
    // value is still whole.
    if (this != &other)
        *this = Url(other);
    return *this;
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

std::string Url::hostname() const { return host_ ? serialize_host(*host_) : std::string{}; }

std::optional<std::uint16_t> Url::port_or_default() const
{
    return port_ ? port_ : default_port(scheme());
}

// An empty last segment gives the trailing slash: "a" and "" are written "/a/". An opaque path
// relies on path_ holding its one text.
std::string Url::pathname() const
{
    if (opaque_path_)
        return std::string(path_.front().view());
    std::string out;
    for (const kdbxmill::SecretBytes& segment : path_) {
        out += '/';
        out += segment.view();
    }
    return out;
}

// The views point into this URL's own buffers, so they must not outlive it or a change to its
// path.
std::vector<std::string_view> Url::path_segments() const
{
    std::vector<std::string_view> segments;
    if (!opaque_path_)
        for (const kdbxmill::SecretBytes& segment : path_)
            segments.push_back(segment.view());
    return segments;
}

std::optional<std::string_view> Url::query() const
{
    return query_ ? std::optional(query_->view()) : std::nullopt;
}

std::optional<std::string_view> Url::fragment() const
{
    return fragment_ ? std::optional(fragment_->view()) : std::nullopt;
}

std::string Url::search() const
{
    // An empty query gives "" here, though href() still writes its "?".
    return query_ && !query_->empty() ? fmt::format("?{}", query_->view()) : std::string{};
}

std::string Url::hash() const
{
    return fragment_ && !fragment_->empty() ? fmt::format("#{}", fragment_->view()) : std::string{};
}

std::string Url::href() const
{
    std::string out(scheme());
    out += ':';
    // The test is whether a host is present, not whether it has text, so a file URL with an empty
    // host still gets its "//".
    if (host_) {
        out += "//";
        // A password without a username is written as ":p@".
        if (has_credentials()) {
            out += username();
            if (!password_.empty())
                out += fmt::format(":{}", password());
            out += '@';
        }
        out += serialize_host(*host_);
        if (port_)
            out += fmt::format(":{}", *port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_.front().empty()) {
        // "web+demo:/.//x": without the "/." the path's empty first segment would read back as
        // an authority.
        out += "/.";
    }
    out += pathname();
    if (query_)
        out += fmt::format("?{}", query_->view());
    if (fragment_)
        out += fmt::format("#{}", fragment_->view());
    return out;
}

std::string Url::origin() const
{
    if (scheme() == "blob") {
        // A blob URL has the origin of the http(s) URL it holds.
        const auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (!is_special() || scheme() == "file")
        return "null";
    std::string out = fmt::format("{}://{}", scheme(), hostname());
    if (port_)
        out += fmt::format(":{}", *port_);
    return out;
}

// Unlike the parser's shorten_path(), this removes a drive letter too. On an empty path it does
// nothing.
void Url::pop_path_segment()
{
    if (opaque_path_)
        kdbxmill::panic("a URL with an opaque path has no path segments");
    if (!path_.empty())
        path_.pop_back();
}

void Url::push_path_segment(std::string_view encoded_segment)
{
    if (opaque_path_)
        kdbxmill::panic("a URL with an opaque path has no path segments");
    // Such a segment would read back from href() as a different path: ".." would remove its
    // neighbour. An empty segment is allowed; after a trailing slash, pop the empty one first, or
    // "/a/" and "x" give "/a//x".
    if (encoded_segment.find_first_of("/\\") != std::string_view::npos ||
        detail::is_single_dot_segment(encoded_segment) || detail::is_double_dot_segment(encoded_segment))
        kdbxmill::panic("a path segment holds a slash or is a dot segment");
    path_.emplace_back(encoded_segment);
}

bool operator==(const Url& a, const Url& b)
{
    return a.scheme_ == b.scheme_ && a.username_ == b.username_ && a.password_ == b.password_ &&
           a.host_ == b.host_ && a.port_ == b.port_ && a.opaque_path_ == b.opaque_path_ &&
           a.path_ == b.path_ && a.query_ == b.query_ && a.fragment_ == b.fragment_;
}

}  // namespace tarnwick::url
