#pragma once
// Step 7 of the merge for one entry both sides have.

#include "db/merge/merge_state.hpp"

namespace kdbxmill {

// Moves the destination entry when the source's move is the later one, then updates its content
// and history by the two modification times. `copy` is the source entry copied with its history,
// its attachments already turned into destination ids.
void update_common_entry(MergeState& state, EntryId id, Entry copy);

}  // namespace kdbxmill
