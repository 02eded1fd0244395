#pragma once
// The recycle bin: the group the Meta records as the place deleted entries and groups go to.

#include <optional>

#include "db/types/database.hpp"
#include "system/clock.hpp"

namespace tarnwick::vault {

inline constexpr std::string_view recycle_bin_name = "Recycle Bin";
inline constexpr std::uint64_t recycle_bin_icon = 43;

// The recorded recycle bin when that group exists (the Meta's enabled flag is not consulted);
// otherwise a new "Recycle Bin" group at the end of the root's children, icon 43, with auto-type
// and searching switched off, recorded in the Meta as the enabled recycle bin, changed now.
kdbxmill::GroupId ensure_recycle_bin(kdbxmill::Database& db, const system::Clock& clock);

// Whether the group or one above it is the recorded recycle bin (enabled or not); a walk that
// reaches the root or an id naming no group ends outside.
bool at_or_under_recycle_bin(const kdbxmill::Database& db, std::optional<kdbxmill::GroupId> group);

}  // namespace tarnwick::vault
