#pragma once
// The walk of page matching over the current entries outside the recycle bin, a batch at a time:
// the field maps are chains of nodes scattered over the heap, scanned in lockstep so that their
// cache misses overlap rather than queue up.

#include <array>
#include <cstddef>
#include <span>
#include <unordered_set>
#include <vector>

#include "db/types/database.hpp"
#include "vault/search/search_text.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::browser {

class EntryWalk {
public:
    static constexpr std::size_t batch_size = 16;

    explicit EntryWalk(const kdbxmill::Database& db);

    // body(entry, the scan of its fields) for every entry, in the entry map's order.
    template <class Body>
    void each(Body&& body)
    {
        for (std::size_t first = 0; first < entries_.size(); first += batch_size) {
            const std::size_t count = std::min(batch_size, entries_.size() - first);
            const std::span<const kdbxmill::Entry* const> batch(entries_.data() + first, count);
            scan(first, batch);
            for (std::size_t i = 0; i < count; ++i)
                body(*batch[i], scans_[i]);
        }
    }

private:
    void scan(std::size_t first, std::span<const kdbxmill::Entry* const> batch);

    std::vector<const kdbxmill::Entry*> entries_;
    std::array<vault::FieldScan, batch_size> scans_;
};

// The groups at or under the database's recycle bin.
std::unordered_set<kdbxmill::GroupId> recycle_bin_groups(const kdbxmill::Database& db);

}  // namespace tarnwick::browser
