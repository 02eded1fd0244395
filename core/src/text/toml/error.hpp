#pragma once
// The error of reading TOML: a syntax fault, or a value that does not fit the record it is read
// into. Its text names the place first when the place is known:
//
//   TOML parse error at line 2, column 19
//     |
//   2 | lock_after_secs = -1
//     |                   ^^
//   invalid value: integer `-1`, expected u64

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/toml/value.hpp"
#include "util/result.hpp"

namespace tarnwick::toml {

struct Location {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, in characters
    std::string text;        // the whole line, control characters and broken UTF-8 made visible
    std::string indent;      // what lies under the line's text before the column (tabs kept)
    std::size_t width = 1;   // carets to draw, at least 1
};

class Error {
public:
    // A fault at a place in the source text; an empty span marks a single character.
    static Error at(std::string_view source, Span span, std::string reason);
    // A fault whose place is not known.
    static Error bare(std::string reason) { return Error(std::move(reason), std::nullopt); }

    const std::string& reason() const { return reason_; }
    const std::optional<Location>& location() const { return location_; }
    std::string message() const;

private:
    Error(std::string reason, std::optional<Location> location)
        : reason_(std::move(reason)), location_(std::move(location)) {}

    std::string reason_;
    std::optional<Location> location_;
};

// The error of writing TOML: a value that has no TOML text.
struct WriteError {
    std::string text;
    const std::string& message() const { return text; }
};

template <class T>
using Read = kdbxmill::Result<T, Error>;

}  // namespace tarnwick::toml
