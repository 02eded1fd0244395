#pragma once
// UTF-8 for the whole program: the one decoder (strict: no overlong forms, no surrogates, nothing
// above U+10FFFF), the lossy repair of text that breaks it, Unicode White_Space and the trimming
// of it. Part of the library's public face: the application's text layer builds on these and has
// no decoder of its own (only its ICU case mapping lives above the library).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/secret.hpp"

namespace kdbxmill {

// The sequence starting at text[at]: its length when valid; otherwise the length of the broken
// part to replace (the lead byte and the continuation bytes that fit it, at least 1), with
// `incomplete` telling whether the text ended inside a sequence that was valid so far.
struct Utf8Step {
    std::size_t length = 1;
    bool valid = true;
    bool incomplete = false;
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

// The code point at text[at], moving `at` past it; for a broken sequence none, with `at` moved
// past the broken part as utf8_step measures it.
std::optional<char32_t> utf8_decode(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void utf8_append(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);

// The text with every broken part (each maximal ill-formed subpart) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// The same, in a new secret buffer.
SecretBytes utf8_lossy_secret(std::string_view text);

// Unicode White_Space: the property's 25 code points.
bool is_white_space(char32_t code_point);

// The text without White_Space at its ends (both, or the end only). Bytes that are not
// well-formed UTF-8 are no white space, so trimming stops at them. The results are views into the
// given text, so a secret text is never copied.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace kdbxmill
