#pragma once
// A position in the text being read, shared by the readers of scalars and of the document.

#include <cstddef>
#include <string>
#include <string_view>

#include "text/toml/error.hpp"
#include "util/result.hpp"

namespace tarnwick::toml {

struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    // The byte `ahead` places on, or -1 past the end.
    int peek(std::size_t ahead = 0) const
    {
        return at + ahead < text.size() ? static_cast<unsigned char>(text[at + ahead]) : -1;
    }
    bool looking_at(std::string_view word) const { return text.substr(at).starts_with(word); }

    std::unexpected<Error> fail(Span span, std::string reason) const
    {
        return std::unexpected(Error::at(text, span, std::move(reason)));
    }
    std::unexpected<Error> fail_here(std::string reason) const
    {
        return fail({at, at + 1}, std::move(reason));
    }
};

inline bool is_bare_key_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Control characters TOML refuses in strings and comments (tab is allowed).
inline bool is_forbidden_control(int c)
{
    return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f;
}

}  // namespace tarnwick::toml
