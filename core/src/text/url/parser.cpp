// The URL parser's entry, its loop, and the states that read the scheme and choose between an
// authority and a reference relative to the base.

#include "text/url/parser.hpp"

#include <cstdint>
#include <utility>

#include "util/utf8.hpp"

namespace tarnwick::url {

namespace {

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alphanumeric(int c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
char ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The input as the state machine reads it: trimmed, without tabs and line breaks, valid UTF-8.
kdbxmill::SecretBytes prepare_input(std::string_view input)
{
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);
    // Filtering only drops bytes, so the input's size is always enough room.
    auto kept = kdbxmill::SecretBytes::with_capacity(input.size());
    for (const char c : input)
        if (!is_tab_or_newline(c))
            kept.push_back(static_cast<std::uint8_t>(c));
    if (kdbxmill::is_valid_utf8(kept.view()))
        return kept;
    return kdbxmill::utf8_lossy_secret(kept.view());
}

kdbxmill::Result<Url, ParseError> parse_with(std::string_view input, const Url* base)
{
    // Checked on the raw input, before any of it is copied.
    if (input.size() >= std::size_t{1} << 32)
        return kdbxmill::fail(ParseError{ParseError::Kind::Overflow});
    // The parser reads through a view of this buffer, which therefore has to live until run
    // returns.
    const kdbxmill::SecretBytes prepared = prepare_input(input);
    return detail::Parser(prepared.view(), base).run();
}

}  // namespace

kdbxmill::Result<Url, ParseError> Url::parse(std::string_view input)
{
    return parse_with(input, nullptr);
}

kdbxmill::Result<Url, ParseError> Url::parse(std::string_view input, const Url& base)
{
    return parse_with(input, &base);
}

kdbxmill::Result<Url, ParseError> Url::join(std::string_view reference) const
{
    return parse_with(reference, this);
}

namespace detail {

// Runs one step per character and one more at the end of input, so that each state in turn can
// react to eof. A step that hands its character to another state decrements pointer_, which
// cancels the increment here. The finished URL is moved out, so a Parser runs once.
kdbxmill::Result<Url, ParseError> Parser::run()
{
    for (;;) {
        TRY(step());
        // The comparison must be signed: pointer_ is -1 when a state steps back from the first
        // character, and as an unsigned number that would end the parse.
        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size()))
            return std::move(url_);
        ++pointer_;
    }
}

Parser::Step Parser::step()
{
    switch (state_) {
    case State::SchemeStart: return scheme_start();
    case State::Scheme: return scheme();
    case State::NoScheme: return no_scheme();
    case State::SpecialRelativeOrAuthority: return special_relative_or_authority();
    case State::PathOrAuthority: return path_or_authority();
    case State::Relative: return relative();
    case State::RelativeSlash: return relative_slash();
    case State::SpecialAuthoritySlashes: return special_authority_slashes();
    case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes();
    case State::Authority: return authority();
    case State::Host: return host();
    case State::Port: return port();
    case State::File: return file();
    case State::FileSlash: return file_slash();
    case State::FileHost: return file_host();
    case State::PathStart: return path_start();
    case State::Path: return path();
    case State::OpaquePath: return opaque_path();
    case State::Query: return query();
    case State::Fragment: return fragment();
    }
    return {};
}

std::string_view Parser::remaining() const
{
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    // At the end of input `next` is one past the size, where substr would throw.
    return next < input_.size() ? input_.substr(next) : std::string_view{};
}

std::string_view Parser::rest() const
{
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view{};
}

// Sets the scheme and special_ together, since later states choose their branch by special_.
void Parser::set_scheme(std::string_view scheme)
{
    url_.scheme_ = kdbxmill::SecretBytes(scheme);
    special_ = is_special_scheme(scheme);
}

// Takes over user name, password, host and port only; path and query are left to the caller,
// because a reference such as "/x" replaces them.
void Parser::copy_base_authority()
{
    url_.username_ = base_->username_.clone();
    url_.password_ = base_->password_.clone();
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
}

Parser::Step Parser::scheme_start()
{
    if (is_alpha(c())) {
        buffer_.push_back(static_cast<std::uint8_t>(ascii_lower(c())));
        state_ = State::Scheme;
    } else {
        // No letter, or no input at all: the same position is read again by no_scheme.
        state_ = State::NoScheme;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::scheme()
{
    if (is_alphanumeric(c()) || c() == '+' || c() == '-' || c() == '.') {
        buffer_.push_back(static_cast<std::uint8_t>(ascii_lower(c())));
        return {};
    }
    if (c() != ':') {
        // Not a scheme after all: read the whole input again as a relative reference.
        buffer_.resize(0);
        state_ = State::NoScheme;
        // The increment in run brings this to 0. For "foo/bar" the letters are collected as a
        // possible scheme until the "/" shows there is none, and reading restarts at "f".
        pointer_ = -1;
        return {};
    }
    // Has to come before the buffer is emptied, as the scheme is passed as a view into it.
    set_scheme(buffer_.view());
    buffer_.resize(0);
    // Tested ahead of the special branches, so "file" never reaches them.
    if (url_.scheme() == "file") {
        state_ = State::File;
    } else if (special_ && base_ != nullptr && base_->scheme() == url_.scheme()) {
        // With a base of the same special scheme, "http:x" can still be a relative reference.
        state_ = State::SpecialRelativeOrAuthority;
    } else if (special_) {
        state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
        state_ = State::PathOrAuthority;
        // Together with the increment in run this skips the ":" and the "/", so in "foo:/bar" the
        // next state starts at "b".
        ++pointer_;
    } else {
        url_.opaque_path_ = true;
        // An opaque path is held as a single element of path_, added empty here before the
        // OpaquePath state takes over.
        url_.path_.emplace_back();
        state_ = State::OpaquePath;
    }
    return {};
}

Parser::Step Parser::no_scheme()
{
    if (base_ == nullptr)
        return kdbxmill::fail(ParseError{ParseError::Kind::RelativeUrlWithoutBase});
    // A base such as "mailto:x" has no path to resolve against, so only a reference that starts
    // with "#" is accepted.
    if (base_->opaque_path_ && c() != '#')
        return kdbxmill::fail(ParseError{ParseError::Kind::RelativeUrlWithOpaqueBase});
    if (base_->opaque_path_) {
        // Only a fragment can be added to a URL with an opaque path.
        Url copy = *base_;
        // Replaces the base's fragment with an empty one, so a bare "#" still gives a URL with a
        // fragment.
        copy.fragment_.emplace();
        url_ = std::move(copy);
        // The scheme came with the copy and not through set_scheme, so special_ has to be set
        // here.
        special_ = url_.is_special();
        state_ = State::Fragment;
    } else {
        state_ = base_->scheme() == "file" ? State::File : State::Relative;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::special_relative_or_authority()
{
    if (c() == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // Skips the second slash, so the next state starts after "//".
        ++pointer_;
    } else {
        state_ = State::Relative;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::path_or_authority()
{
    // The first slash is already consumed; a second one opens an authority, and any other
    // character belongs to the path.
    if (c() == '/') {
        state_ = State::Authority;
    } else {
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::relative()
{
    // On the way from no_scheme no scheme has been set yet, so the base's is taken first; special_
    // is needed by relative_slash.
    set_scheme(base_->scheme());
    if (is_slash(c())) {
        state_ = State::RelativeSlash;
        return {};
    }
    copy_base_authority();
    url_.path_ = clone_path(base_->path_);
    // Path and query are copied on the assumption that the reference is empty or begins with a
    // query or fragment. Any other character starts a path of its own, so the query is dropped
    // again and the base's path shortened before the character is read once more.
    url_.query_ = clone_text(base_->query_);
    if (!begin_query_or_fragment() && c() != eof) {
        url_.query_.reset();
        shorten_path();
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::relative_slash()
{
    if (special_ && is_slash(c())) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c() == '/') {
        state_ = State::Authority;
    } else {
        // "/x" keeps the base's authority but not its path: relative returned before copying it,
        // so path_ is still empty here.
        copy_base_authority();
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::special_authority_slashes()
{
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c() == '/' && remaining().starts_with('/'))
        ++pointer_;
    else
        --pointer_;
    return {};
}

Parser::Step Parser::special_authority_ignore_slashes()
{
    if (c() != '/' && c() != '\\') {
        state_ = State::Authority;
        --pointer_;
    }
    return {};
}

}  // namespace detail

}  // namespace tarnwick::url
