#pragma once
// The error of the password and passphrase generators; message() is the text the front-end shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace tarnwick::generate {

struct GenerateError {
    struct NoClass {};
    struct ClassesExceedLength {
        std::uint64_t length;
    };
    // The random source failed; the text is the source's own.
    struct Random {
        std::string text;
    };
    struct WordCount {
        std::uint64_t words;
    };
    struct SeparatorTooLong {};
    // A password longer than max_password_length would be drawn on the interface thread into a
    // buffer of any size, so it is refused up front.
    struct LengthTooLong {};

    // Alternatives in the order of the variants.
    std::variant<NoClass, ClassesExceedLength, Random, WordCount, SeparatorTooLong, LengthTooLong> cause;

    // Built out of line: constructing the variant in the caller trips a false
    // -Wmaybe-uninitialized of g++ 12 about the text alternative.
    static GenerateError no_class();
    static GenerateError classes_exceed_length(std::uint64_t length);
    static GenerateError random(std::string text);
    static GenerateError word_count(std::uint64_t words);
    static GenerateError separator_too_long();
    static GenerateError length_too_long();

    std::string message() const;
};

// The bounds the requests are checked against; the error texts quote them.
inline constexpr std::uint64_t max_password_length = 4096;
inline constexpr std::uint64_t min_passphrase_words = 1;
inline constexpr std::uint64_t max_passphrase_words = 20;
inline constexpr std::size_t max_separator_characters = 8;

}  // namespace tarnwick::generate
