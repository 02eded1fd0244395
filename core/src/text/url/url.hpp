#pragma once
// URLs as the WHATWG URL Standard parses and writes them; the one URL type of the program.
// Debian ships no WHATWG parser for C++, hence our own. Every text of a URL is kept in a secret
// buffer: addresses carry one-time-code secrets and, before they are refused, passwords.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/url/host.hpp"
#include "text/url/parse_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::url {

namespace detail {
class Parser;
}

class Url {
public:
    // The basic URL parser: leading and trailing C0 controls and spaces are trimmed, tabs and
    // line breaks removed, then the text is read as an absolute URL, or as a reference relative
    // to `base`. Bytes that are not UTF-8 read as U+FFFD.
    static kdbxmill::Result<Url, ParseError> parse(std::string_view input);
    static kdbxmill::Result<Url, ParseError> parse(std::string_view input, const Url& base);
    // parse(reference, *this).
    kdbxmill::Result<Url, ParseError> join(std::string_view reference) const;

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept = default;
    Url& operator=(Url&&) noexcept = default;
    ~Url() = default;

    // The whole URL written out (the href), fragment included.
    std::string href() const;

    // Lower case, without the ":".
    std::string_view scheme() const { return scheme_.view(); }
    // ftp, file, http, https, ws and wss.
    bool is_special() const;
    // Percent-encoded as the URL holds them; empty when absent.
    std::string_view username() const { return username_.view(); }
    std::string_view password() const { return password_.view(); }
    bool has_credentials() const { return !username_.empty() || !password_.empty(); }

    const std::optional<Host>& host() const { return host_; }
    // The host written out ("[::1]" for IPv6), or "" when there is none.
    std::string hostname() const;
    // The port, absent when not written or equal to the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // The port, or the scheme's default when it has one.
    std::optional<std::uint16_t> port_or_default() const;

    // A path that is one opaque text ("mailto:a@b", "data:..."), not a list of segments.
    bool has_opaque_path() const { return opaque_path_; }
    // The path written out: the opaque text, or "/" before each segment.
    std::string pathname() const;
    // The segments, percent-encoded; empty for an opaque path.
    std::vector<std::string_view> path_segments() const;

    // Without the "?" and "#"; absent (not empty) when the URL has none.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // "?" and the query, or "" when it is absent or empty (likewise "#" and the fragment).
    std::string search() const;
    std::string hash() const;

    // "https://example.com:8443" for the tuple origins of special schemes other than file
    // (and of a blob URL holding one); "null" for the opaque origin of every other URL.
    std::string origin() const;

    // Path edits for callers that build addresses: a URL with an opaque path has no segments,
    // and changing it is a programming error. The segment must be percent-encoded already and
    // be one segment: no "/" or "\", and no "." or ".." in any of their written forms.
    void pop_path_segment();
    void push_path_segment(std::string_view encoded_segment);

    friend bool operator==(const Url& a, const Url& b);

private:
    friend class detail::Parser;
    Url() = default;

    kdbxmill::SecretBytes scheme_;
    kdbxmill::SecretBytes username_;
    kdbxmill::SecretBytes password_;
    std::optional<Host> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<kdbxmill::SecretBytes> path_;  // one text when opaque_path_
    std::optional<kdbxmill::SecretBytes> query_;
    std::optional<kdbxmill::SecretBytes> fragment_;
};

// The default port of a special scheme ("http" 80 ...); none for file and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace tarnwick::url
