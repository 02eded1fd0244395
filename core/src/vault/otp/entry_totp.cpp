#include "vault/otp/entry_totp.hpp"

#include "text/unicode/trim.hpp"
#include "util/uuid.hpp"
#include "vault/otp/otp_field.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::vault {

namespace {

VaultError otp_error(OtpError error) { return VaultError{VaultError::Otp{std::move(error.text)}}; }

// Imports and other programs store a bare base32 secret in the field: it reads as the address an
// edit would have made of it (SHA-1, six digits, thirty seconds). Anything else keeps the
// address reader's refusal.
kdbxmill::Result<OtpParameters, OtpError> read_otp_value(std::string_view value)
{
    auto parameters = read_otp_address(value);
    if (parameters || unicode::trim_white_space(value).starts_with("otpauth://"))
        return parameters;
    const auto address = otp_field_value(value, "");
    if (!address || !*address)
        return parameters;
    return read_otp_address((**address).view());
}

}  // namespace

kdbxmill::Result<OtpView, VaultError> entry_totp(const kdbxmill::Database& db, std::string_view entry_id,
                                                 const system::Clock& clock)
{
    const auto uuid = kdbxmill::Uuid::parse(entry_id);
    const auto entry = uuid ? db.entry(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const auto address = (*entry)->get(otp_field);
    if (!address)
        return kdbxmill::fail(VaultError{VaultError::NoField{std::string(otp_field)}});
    const OtpParameters parameters = TRY_WITH(read_otp_value(*address), otp_error);
    return TRY_WITH(totp_at(parameters, clock.now()), otp_error);
}

}  // namespace tarnwick::vault
