#pragma once
// Taking over a copy of the open database whose master key was changed elsewhere (the copy the
// sync engine set aside because it no longer opened with the vault's key): the vault's data is
// merged into the copy, and the merged copy, with the copy's key, becomes the vault and its file.

#include <cstdint>
#include <span>
#include <string_view>

#include "db/merge/merge_log.hpp"
#include "format/database_file.hpp"
#include "util/result.hpp"
#include "vault/open/key_source.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// PasswordRequired for an empty password (a key file alone does not do); the copy opened with the
// password and key file (their errors, WrongKey, Open); Merge when its root group is not the
// vault's, before any lock is taken; then, under the change protocol, the merge (where both sides
// changed an item at the same time the copy's version stays) and the save with the copy's key. On
// any failure the vault keeps its database and key.
kdbxmill::Result<kdbxmill::MergeLog, VaultError> merge_copy(OpenVault& vault, std::span<const std::uint8_t> copy,
                                                            std::string_view password, const KeyFileSource& key_file);

}  // namespace tarnwick::vault
