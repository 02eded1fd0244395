/*
 * Looks up the text of one field for reveal and copy, turning each way the lookup can fail into
 * NoField or NotFound.
 */
#include "vault/view/entry_field_value.hpp"

#include <string>

#include "util/uuid.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::vault {

kdbxmill::Result<kdbxmill::SecretText, VaultError> entry_field_value(const kdbxmill::Database& db, std::string_view id,
                                                                     std::string_view field)
{
    const auto no_field = [&] { return kdbxmill::fail(VaultError{VaultError::NoField{std::string(field)}}); };
    // Names compare as bytes, so "OTP" is looked up like a custom field, and so is
    // "KPXC_PASSKEY_USERNAME", which does not begin with the refused prefix.
    if (field == otp_field || field.starts_with(passkey_field_prefix))
        return no_field();
    const auto uuid = kdbxmill::Uuid::parse(id);
    if (!uuid)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const auto entry = db.entry(kdbxmill::EntryId{*uuid});
    if (!entry)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const auto text = (*entry)->get(field);
    if (!text)
        return no_field();
    return kdbxmill::SecretText(*text);
}

}  // namespace tarnwick::vault
