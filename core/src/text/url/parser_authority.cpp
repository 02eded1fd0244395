// The URL parser's states for the authority (credentials, host, port) and for file URLs, whose
// host follows rules of its own.

#include <string_view>

#include "text/url/host_parser.hpp"
#include "text/url/parser.hpp"
#include "text/url/percent_encode.hpp"

namespace tarnwick::url::detail {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// Credentials and host look alike until a delimiter comes, so bytes wait in buffer_. For "u:p@h/"
// the "@" sends "u:p" to the username and password, and the "/" leaves "h" to the host state.
Parser::Step Parser::authority()
{
    if (c() == '@') {
        // Every "@" but the last belongs to the credentials.
        kdbxmill::SecretBytes* target = password_token_seen_ ? &url_.password_ : &url_.username_;
        // The "@" before this run turned out to be data, so it goes back in encoded: "a@b@h" gives
        // the username "a%40b".
        if (at_sign_seen_)
            target->extend(std::string_view("%40"));
        at_sign_seen_ = true;
        for (const char byte : buffer_.view()) {
            // Only the first ":" separates. A later one is encoded as data, so "u:p:q@" gives the
            // password "p%3Aq".
            if (byte == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                target = &url_.password_;
                continue;
            }
            percent_encode_into(std::string_view(&byte, 1), EncodeSet::userinfo(), *target);
        }
        buffer_.resize(0);
        return {};
    }
    if (c() == eof || c() == '/' || c() == '?' || c() == '#' || (special_ && c() == '\\')) {
        if (at_sign_seen_ && buffer_.empty())
            return kdbxmill::fail(ParseError{ParseError::Kind::EmptyHost});
        // The host state reads the same bytes again.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        // The pointer now stands one before the first buffered byte, so the advance after this
        // step lands on it. Emptying the buffer must come after its size was used, and keeps the
        // host from holding those bytes twice.
        buffer_.resize(0);
        state_ = State::Host;
        return {};
    }
    buffer_.push_back(static_cast<std::uint8_t>(c()));
    return {};
}

Parser::Step Parser::host()
{
    const bool ends_host = c() == eof || c() == '/' || c() == '?' || c() == '#' || (special_ && c() == '\\');
    // Inside brackets a ":" is part of an IPv6 address: in "[::1]:80" only the last one ends the
    // host.
    if (c() == ':' && !inside_brackets_) {
        if (buffer_.empty())
            return kdbxmill::fail(ParseError{ParseError::Kind::EmptyHost});
        url_.host_ = TRY(parse_host(buffer_.view(), !special_));
        buffer_.resize(0);
        state_ = State::Port;
        return {};
    }
    if (ends_host) {
        // The path start state has to see the delimiter itself, since "/", "?" and "#" lead to
        // different places.
        --pointer_;
        if (special_ && buffer_.empty())
            return kdbxmill::fail(ParseError{ParseError::Kind::EmptyHost});
        url_.host_ = TRY(parse_host(buffer_.view(), !special_));
        buffer_.resize(0);
        state_ = State::PathStart;
        return {};
    }
    if (c() == '[')
        inside_brackets_ = true;
    if (c() == ']')
        inside_brackets_ = false;
    buffer_.push_back(static_cast<std::uint8_t>(c()));
    return {};
}

Parser::Step Parser::port()
{
    if (is_digit(c())) {
        buffer_.push_back(static_cast<std::uint8_t>(c()));
        return {};
    }
    if (c() != eof && c() != '/' && c() != '?' && c() != '#' && !(special_ && c() == '\\'))
        return kdbxmill::fail(ParseError{ParseError::Kind::InvalidPort});
    if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (const char digit : buffer_.view()) {
            value = value * 10 + static_cast<std::uint32_t>(digit - '0');
            // Testing after each digit keeps value at 65535 or less before the next
            // multiplication, so 32 bits cannot overflow however many digits come. "65536" fails
            // on its last digit.
            if (value > 0xFFFF)
                return kdbxmill::fail(ParseError{ParseError::Kind::InvalidPort});
        }
        const auto port = static_cast<std::uint16_t>(value);
        url_.port_ = port == default_port(url_.scheme()) ? std::nullopt : std::optional(port);
        buffer_.resize(0);
    }
    state_ = State::PathStart;
    --pointer_;
    return {};
}

Parser::Step Parser::file()
{
    set_scheme("file");
    url_.host_ = EmptyHost{};
    if (c() == '/' || c() == '\\') {
        state_ = State::FileSlash;
        return {};
    }
    if (base_ == nullptr || base_->scheme() != "file") {
        state_ = State::Path;
        --pointer_;
        return {};
    }
    url_.host_ = base_->host_;
    url_.path_ = clone_path(base_->path_);
    url_.query_ = clone_text(base_->query_);
    if (!begin_query_or_fragment() && c() != eof) {
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(rest()))
            shorten_path();
        else
            url_.path_.clear();
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Parser::Step Parser::file_slash()
{
    if (c() == '/' || c() == '\\') {
        state_ = State::FileHost;
        return {};
    }
    if (base_ != nullptr && base_->scheme() == "file") {
        url_.host_ = base_->host_;
        // A drive letter of the base stays when the reference names none of its own.
        if (!starts_with_windows_drive_letter(rest()) && !base_->path_.empty() &&
            is_normalized_windows_drive_letter(base_->path_.front().view()))
            url_.path_.push_back(base_->path_.front().clone());
    }
    state_ = State::Path;
    --pointer_;
    return {};
}

Parser::Step Parser::file_host()
{
    // A ":" does not end the host here, since file URLs have no port state; it stays in the
    // buffer, which also lets "C:" be recognized below.
    if (c() != eof && c() != '/' && c() != '\\' && c() != '?' && c() != '#') {
        buffer_.push_back(static_cast<std::uint8_t>(c()));
        return {};
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_.view())) {
        // "file://C:/": the drive letter is the path's first segment, read on from the buffer.
        state_ = State::Path;
        return {};
    }
    if (buffer_.empty()) {
        url_.host_ = EmptyHost{};
    } else {
        Host host = TRY(parse_host(buffer_.view(), false));
        const auto* domain = std::get_if<Domain>(&host);
        url_.host_ = domain != nullptr && domain->name == "localhost" ? Host{EmptyHost{}} : std::move(host);
        buffer_.resize(0);
    }
    state_ = State::PathStart;
    return {};
}

}  // namespace tarnwick::url::detail
