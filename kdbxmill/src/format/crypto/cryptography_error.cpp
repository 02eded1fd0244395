/*
 * Looks up an error's fixed text by using its value as an array index.
 */
#include "format/crypto/cryptography_error.hpp"

#include <array>

namespace kdbxmill {

std::string_view message(CryptographyError error)
{
    // Keep in enumerator order: InvalidPadding is 1.
    static constexpr std::array<std::string_view, 3> texts{
        "Invalid Length",
        "Padding error",
        "the Argon2 parameters are out of range",
    };
    return texts[static_cast<std::size_t>(error)];
}

}  // namespace kdbxmill
