#pragma once
// The one-time code of an entry: its "otp" field read, parsed and computed at the clock's time.
// Nothing is kept: every call reads the field and the clock again.

#include <string_view>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/otp/otp.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// The entry named by the UUID text (in any of its forms; the current version, found wherever it
// is, the recycle bin included), its field "otp" protected or not, the clock read once.
// Refusals: VaultError::NotFound, NoField ("otp") or Otp.
kdbxmill::Result<OtpView, VaultError> entry_totp(const kdbxmill::Database& db, std::string_view entry_id,
                                                 const system::Clock& clock);

}  // namespace tarnwick::vault
