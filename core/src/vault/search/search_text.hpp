#pragma once
// The entries a search looks at, each with its search text: every current entry outside the
// recorded recycle bin, in the entry map's order, a batch at a time. The search text is the
// title, user name, URL and notes, then the tags, then the extra URLs, each lowercased with the
// full mapping and ended by a line feed; protected values pass only through secret buffers.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/types/database.hpp"
#include "util/secret.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::vault {

// Scans the entries' fields into the scans (as many as entries). A field map is a chain of nodes
// scattered over the heap: the chains are walked in lockstep, one field of each in turn, so that
// their cache misses overlap instead of queueing up.
void scan_in_lockstep(std::span<const kdbxmill::Entry* const> entries, std::span<FieldScan> scans);

class SearchTextWalk {
public:
    static constexpr std::size_t batch_size = 16;

    struct Item {
        const kdbxmill::Entry* entry;
        const FieldScan* scan;
        std::string_view text;
    };

    explicit SearchTextWalk(const kdbxmill::Database& db);
    SearchTextWalk(const SearchTextWalk&) = delete;
    SearchTextWalk& operator=(const SearchTextWalk&) = delete;

    bool done() const { return next_ >= entries_.size(); }
    // The next batch's entries outside the recycle bin (none when all of them lie in it). The
    // items stay valid until the next call.
    std::span<const Item> next_batch();

private:
    bool in_recycle_bin(kdbxmill::GroupId group);
    std::size_t scan_batch();

    const kdbxmill::Database& db_;
    std::optional<kdbxmill::GroupId> recycle_bin_;
    std::vector<const kdbxmill::Entry*> entries_;  // the walk, in the map's order
    std::size_t next_ = 0;
    std::unordered_map<kdbxmill::GroupId, bool> in_bin_;  // groups already walked up
    std::array<const kdbxmill::Entry*, batch_size> batch_{};
    std::array<FieldScan, batch_size> scans_;
    std::array<Item, batch_size> items_{};
    kdbxmill::SecretBytes texts_;  // the batch's search texts one after another
};

}  // namespace tarnwick::vault
