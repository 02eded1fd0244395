#pragma once
// Botan reports failures by exceptions; none may cross our interfaces. A rejected key or IV length
// is an answer to the caller's input (InvalidLength); anything else Botan throws here (a missing
// algorithm, exhausted memory) means the program itself is broken.

#include <exception>
#include <type_traits>

#include <botan/exceptn.h>

#include "format/crypto/cryptography_error.hpp"
#include "util/panic.hpp"
#include "util/result.hpp"

namespace kdbxmill {

template <class F>
auto botan_guard(F&& call) -> Result<std::invoke_result_t<F>, CryptographyError>
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            call();
            return {};
        } else {
            return call();
        }
    } catch (const Botan::Invalid_Key_Length&) {
        return fail(CryptographyError::InvalidLength);
    } catch (const Botan::Invalid_IV_Length&) {
        return fail(CryptographyError::InvalidLength);
    } catch (const std::exception&) {
        panic("cryptographic library failed unexpectedly");
    }
}

// For calls that cannot fail on any input (hashing, MACs with keys of a fixed size).
template <class F>
auto botan_must(F&& call) -> std::invoke_result_t<F>
{
    try {
        return call();
    } catch (const std::exception&) {
        panic("cryptographic library failed unexpectedly");
    }
}

}  // namespace kdbxmill
