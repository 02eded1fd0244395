#pragma once
// A copy of an entry beside it, as the user asks for one: a new entry in the same group, titled
// "{} - Copy", carrying the current version's fields, settings, icon and attachments but no
// history, no passkey and none of the source's times.

#include <string>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// Answers the copy's id as lowercase hyphenated text; NotFound for an entry that does not exist
// or lies in the recycle bin (recycled entries are not copied). In memory only: callers run it
// inside the change protocol.
kdbxmill::Result<std::string, VaultError> duplicate_entry(kdbxmill::Database& db, kdbxmill::EntryId source,
                                                          const system::Clock& clock);

}  // namespace tarnwick::vault
