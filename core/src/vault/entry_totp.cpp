/*
 * Computes an entry's current one-time code by chaining lookup, field read, address parsing and
 * calculation, where the first step to fail decides the error.
 */
#include "vault/entry_totp.hpp"

#include "util/uuid.hpp"

namespace tarnwick::vault {

namespace {

constexpr std::string_view otp_field = "otp";

VaultError otp_error(OtpError error) { return VaultError{VaultError::Otp{std::move(error.text)}}; }

}  // namespace

kdbxmill::Result<OtpView, VaultError> entry_totp(const kdbxmill::Database& db, std::string_view entry_id,
                                                 const system::Clock& clock)
{
    const auto uuid = kdbxmill::Uuid::parse(entry_id);
    // Malformed UUID text skips the lookup and ends in the same NotFound as an id that names no
    // entry.
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const auto address = (*entry)->get(otp_field);
    if (!address)
        return kdbxmill::fail(VaultError{VaultError::NoField{std::string(otp_field)}});
    const OtpParameters parameters = TRY_WITH(read_otp_address(*address), otp_error);
    return TRY_WITH(totp_at(parameters, clock.now()), otp_error);
}

}  // namespace tarnwick::vault
