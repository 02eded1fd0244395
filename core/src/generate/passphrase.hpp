#pragma once
// Random passphrases: words drawn uniformly from the built-in 7,776-word list.

#include <cstdint>
#include <string>

#include "generate/generate_error.hpp"
#include "generate/random_below.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::generate {

// A passphrase request; the field names are its serialised names, an absent field takes the default.
struct PassphraseRecipe {
    std::uint64_t words = 6;      // min_passphrase_words to max_passphrase_words
    std::string separator = "-";  // between two words; at most max_separator_characters scalar values
    bool capitalise = false;      // first letter of every word in upper case
    bool digit = false;           // one decimal digit right after one of the words
};

// Errors: WordCount, SeparatorTooLong, Random. The request is checked before anything is drawn;
// a passphrase abandoned half-built is wiped.
kdbxmill::Result<kdbxmill::SecretText, GenerateError> generate_passphrase(const PassphraseRecipe& request,
                                                                         Randomness& randomness);
kdbxmill::Result<kdbxmill::SecretText, GenerateError> generate_passphrase(const PassphraseRecipe& request);

}  // namespace tarnwick::generate
