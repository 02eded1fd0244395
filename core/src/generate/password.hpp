#pragma once
// Random passwords from chosen character classes, every character drawn uniformly from the union
// of the classes, and every chosen class present.

#include <cstdint>

#include "generate/generate_error.hpp"
#include "generate/random_below.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::generate {

// A password request; the field names are its serialised names, an absent field takes the default.
struct GeneratorRecipe {
    std::uint64_t length = 20;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = false;
    bool exclude_ambiguous = false;  // leave out the look-alikes "0O1lI|"
};

// Errors: NoClass, ClassesExceedLength, LengthTooLong (above max_password_length), Random. The
// request is checked before anything is drawn.
kdbxmill::Result<kdbxmill::SecretText, GenerateError> generate_password(const GeneratorRecipe& request,
                                                                       Randomness& randomness);
kdbxmill::Result<kdbxmill::SecretText, GenerateError> generate_password(const GeneratorRecipe& request);

}  // namespace tarnwick::generate
