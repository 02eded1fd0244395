#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and the lossy repair of
// text that breaks it.

#include <cstddef>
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

bool is_valid_utf8(std::string_view text);

// The text with every broken part replaced by U+FFFD, in a new secret buffer.
SecretBytes utf8_lossy_secret(std::string_view text);

}  // namespace kdbxmill
