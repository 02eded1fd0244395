#pragma once
// What a merge of the server's copy did, as the sync engine reports and logs it: one line per
// change, "{verb} {object}" ("created entry 0123…", "updated metadata (name)"), and the merge's
// warnings unchanged.

#include <string>

#include "db/merge/merge_log.hpp"
#include "db/types/database.hpp"
#include "sync/sync_host.hpp"

namespace tarnwick::vault {

std::string merge_change_text(const kdbxmill::MergeEvent& event);

sync::MergeSummary merge_summary(const kdbxmill::MergeLog& log);

}  // namespace tarnwick::vault
