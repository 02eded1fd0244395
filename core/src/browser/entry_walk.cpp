/*
 * Gathers the entries outside the recycle bin, then scans their fields one batch at a time for the
 * visitor. The constructor keeps pointers into the database, so its entry map must stay unchanged
 * during the walk. The scans_ slots are reused, so a scan is valid only until the next batch.
 */
#include "browser/entry_walk.hpp"

namespace tarnwick::browser {

std::unordered_set<kdbxmill::GroupId> recycle_bin_groups(const kdbxmill::Database& db)
{
    std::unordered_set<kdbxmill::GroupId> inside;
    const auto bin = db.meta.recycle_bin_uuid;
    if (!bin || !db.groups.contains(*bin))
        return inside;
    std::vector<kdbxmill::GroupId> pending{*bin};
    while (!pending.empty()) {
        const kdbxmill::GroupId id = pending.back();
        pending.pop_back();
        // A group seen before is skipped, so a cycle among the groups cannot loop forever.
        if (!inside.insert(id).second)
            continue;
        if (const auto group = db.group(id))
            for (const kdbxmill::GroupId child : (*group)->groups)
                pending.push_back(child);
    }
    return inside;
}

EntryWalk::EntryWalk(const kdbxmill::Database& db)
{
    const std::unordered_set<kdbxmill::GroupId> in_bin = recycle_bin_groups(db);
    entries_.reserve(db.entries.size());
    for (const auto& node : db.entries)
        if (!in_bin.contains(node.second.parent))
            entries_.push_back(&node.second);
}

void EntryWalk::scan(std::size_t first, std::span<const kdbxmill::Entry* const> batch)
{
    // While entries 0 to 15 are scanned, 16 to 31 are fetched ahead; the bound stops this at the
    // last entry.
    for (std::size_t ahead = first + batch_size; ahead < std::min(first + 2 * batch_size, entries_.size()); ++ahead)
        __builtin_prefetch(&entries_[ahead]->fields);
    vault::scan_in_lockstep(batch, scans_);
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (scans_[i].url != nullptr)
            __builtin_prefetch(scans_[i].url->text().data());
}

}  // namespace tarnwick::browser
