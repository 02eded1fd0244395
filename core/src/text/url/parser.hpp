#pragma once
// The basic URL parser: the Standard's state machine, one member function per state, walking the
// input byte by byte. Every byte from 0x80 up belongs to every percent-encode set and to no
// delimiter, so bytes stand in for code points without changing a result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/url/parse_error.hpp"
#include "text/url/url.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::url::detail {

class Parser {
public:
    // `input` is valid UTF-8, already trimmed and without tabs and line breaks.
    Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

    kdbxmill::Result<Url, ParseError> run();

private:
    enum class State : std::uint8_t {
        SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
        RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
        Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
    };
    using Step = kdbxmill::Result<void, ParseError>;
    static constexpr int eof = -1;

    Step step();

    // Scheme and relative states (parser.cpp).
    Step scheme_start();
    Step scheme();
    Step no_scheme();
    Step special_relative_or_authority();
    Step path_or_authority();
    Step relative();
    Step relative_slash();
    Step special_authority_slashes();
    Step special_authority_ignore_slashes();
    // Authority states (parser_authority.cpp).
    Step authority();
    Step host();
    Step port();
    Step file();
    Step file_slash();
    Step file_host();
    // Path, query and fragment states (parser_path.cpp).
    Step path_start();
    Step path();
    Step opaque_path();
    Step query();
    Step fragment();

    int c() const { return at(pointer_); }
    int at(std::ptrdiff_t index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < input_.size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(index)])
                   : eof;
    }
    std::string_view remaining() const;
    // The input from the current byte on.
    std::string_view rest() const;
    bool url_is_special() const { return special_; }
    // "\" counts as "/" in special URLs.
    bool is_slash(int byte) const { return byte == '/' || (special_ && byte == '\\'); }
    // "?" starts the query, "#" the fragment; false for any other byte.
    bool begin_query_or_fragment();
    void set_scheme(std::string_view scheme);
    void copy_base_authority();
    void shorten_path();

    std::string_view input_;
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    std::ptrdiff_t pointer_ = 0;
    kdbxmill::SecretBytes buffer_;
    bool special_ = false;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

// Copies for the parts taken over from a base.
std::vector<kdbxmill::SecretBytes> clone_path(const std::vector<kdbxmill::SecretBytes>& path);
std::optional<kdbxmill::SecretBytes> clone_text(const std::optional<kdbxmill::SecretBytes>& text);

// Two bytes: an ASCII letter, then ":" or "|" ("C:", "c|"); normalized when the second is ":".
bool is_windows_drive_letter(std::string_view text);
bool is_normalized_windows_drive_letter(std::string_view text);
// A drive letter followed by the end, "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view text);
// "." and "..", also written with "%2e" in either case.
bool is_single_dot_segment(std::string_view segment);
bool is_double_dot_segment(std::string_view segment);

}  // namespace tarnwick::url::detail
