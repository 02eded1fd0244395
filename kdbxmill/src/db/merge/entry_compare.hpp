#pragma once
// Comparing entry versions and groups for the merge: content only, without the times, the history
// and the "_LAST_MODIFIED" custom-data item, which other programs rewrite on every save.

#include <optional>

#include "db/types/custom_data.hpp"
#include "db/types/entry.hpp"
#include "db/types/group.hpp"

namespace kdbxmill {

// Takes the "_LAST_MODIFIED" item out of the map and returns it, if the map had it.
std::optional<CustomDataItem> take_last_modified(CustomData& custom_data);

// Entry::has_diverged, but with parent and previous_parent_group left out, as when one side's
// copy has been given the other's location before comparing.
bool has_diverged_ignoring_location(const Entry& a, const Entry& b);

// has_diverged_ignoring_location with the attachment maps left out too, for callers that compare
// those themselves (across two pools).
bool has_diverged_apart_from_location_and_attachments(const Entry& a, const Entry& b);

// Whether two groups differ once their times, parents, child sets and "_LAST_MODIFIED" item are
// left out.
bool groups_diverged(const Group& a, const Group& b);

}  // namespace kdbxmill
