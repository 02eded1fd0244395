#pragma once
// The model edits the browser's changes make beside entry edits: a new group. Kept in this one
// place so that they follow the vault's tree rules when those are shared.

#include <optional>
#include <string>

#include "db/types/database.hpp"
#include "system/clock.hpp"

namespace tarnwick::browser {

// A new group with the name at the end of the parent's child groups, all its times now; none
// when the parent does not exist. Nothing else is set: no icon, notes or custom data.
std::optional<kdbxmill::GroupId> add_child_group(kdbxmill::Database& db, kdbxmill::GroupId parent, std::string name,
                                                 const system::Clock& clock);

}  // namespace tarnwick::browser
