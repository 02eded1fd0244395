#pragma once
// The parameters for which a code is defined: a period of at least one second (it divides the
// time) and at most 19 digits (10 to that power must fit in 64 bits).

#include <cstdint>

#include "util/result.hpp"
#include "vault/otp/otp.hpp"

namespace tarnwick::vault {

inline kdbxmill::Result<void, OtpError> check_otp_period(std::uint64_t period)
{
    if (period == 0)
        return kdbxmill::fail(OtpError{"the period must be at least 1 second"});
    return {};
}

inline kdbxmill::Result<void, OtpError> check_otp_digits(std::uint32_t digits)
{
    if (digits > 19)
        return kdbxmill::fail(OtpError{"at most 19 digits"});
    return {};
}

}  // namespace tarnwick::vault
