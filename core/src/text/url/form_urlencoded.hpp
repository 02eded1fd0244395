#pragma once
// application/x-www-form-urlencoded text (a URL's query, a form body) read into name/value pairs.

#include <string_view>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::url {

// Both texts decoded: "+" read as a space, percent escapes decoded, and bytes that are not UTF-8
// replaced by U+FFFD. Values are kept in secret buffers, for queries that carry secrets.
struct FormPair {
    kdbxmill::SecretBytes name;
    kdbxmill::SecretBytes value;
};

// Split at "&", empty pieces skipped, each piece split at its first "=" (no "=": an empty
// value); the pairs in the order written, repeated names kept.
std::vector<FormPair> parse_form_urlencoded(std::string_view input);

}  // namespace tarnwick::url
