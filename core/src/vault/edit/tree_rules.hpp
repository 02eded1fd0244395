#pragma once
// The rules of the group tree that every caller editing it follows, whoever asks (the page's
// commands, the browser integration saving logins and making group paths, the SSH agent adding
// key entries, the imports): deleting by the recycle bin's rule, restoring to the previous
// parent, moving with a history version, and creating and updating groups. Each works on the
// database inside a change (vault/open/change.hpp) and answers NotFound for an id naming nothing.

#include <optional>

#include "db/types/database.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/edit/group_edit.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// Whether the bin's rule removes an item for good rather than moving it into the bin: when the
// bin is switched off, or when a bin is recorded and the item already lies at or under it.
bool removed_for_good(const kdbxmill::Database& db, bool inside_bin);

// The entry removed for good (a history version first) by the bin's rule, else moved into the
// recycle bin (made when there is none), with a history version.
kdbxmill::Result<void, VaultError> delete_entry(kdbxmill::Database& db, kdbxmill::EntryId entry,
                                                const system::Clock& clock);
// The group by the same rule; the bin itself is removed for good and forgotten by the Meta, the
// root is refused ("the root group cannot be deleted").
kdbxmill::Result<void, VaultError> delete_group(kdbxmill::Database& db, kdbxmill::GroupId group,
                                                const system::Clock& clock);
// An entry in the bin put back, with a history version, into the group it was in before when that
// is still outside the bin, else into the root; the group it went to. Message when the entry is
// not in the bin.
kdbxmill::Result<kdbxmill::GroupId, VaultError> restore_entry(kdbxmill::Database& db, kdbxmill::EntryId entry);
// Every move leaves a history version, also one into the group the entry is in; a move refused
// (NotFound for the entry or the destination) leaves none.
kdbxmill::Result<void, VaultError> move_entry(kdbxmill::Database& db, kdbxmill::EntryId entry, kdbxmill::GroupId to);
// NotFound for a destination that names no group; the tree's own text for a move it refuses
// (the root, into itself or under itself).
kdbxmill::Result<void, VaultError> move_group(kdbxmill::Database& db, kdbxmill::GroupId group, kdbxmill::GroupId to);
// A new group at the end of the parent's children with the edit applied (its times those of a new
// item); its id.
kdbxmill::Result<kdbxmill::GroupId, VaultError> create_group(kdbxmill::Database& db, kdbxmill::GroupId parent,
                                                             const GroupEdit& edit);
// The edit applied, and the group's modification time stamped with the database's clock.
kdbxmill::Result<void, VaultError> update_group(kdbxmill::Database& db, kdbxmill::GroupId group, const GroupEdit& edit);

}  // namespace tarnwick::vault
