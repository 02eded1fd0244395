#pragma once
// Search over every entry of a database: the query's words, lowercased, must all occur in the
// entry's title, user name, URL, notes, tags or extra URLs (lowercased too). Entries under the
// recorded recycle bin are never found; history versions are not searched.

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/types/database.hpp"
#include "util/secret.hpp"
#include "util/timestamp.hpp"
#include "vault/entry_summary.hpp"
#include "vault/field_names.hpp"

namespace tarnwick::vault {

// One search's walk over the database, which must not change while the state lives.
class SearchState {
public:
    // `now` decides the summaries' expired flags.
    SearchState(const kdbxmill::Database& db, std::string_view query, kdbxmill::Timestamp now);

    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;

private:
    friend std::optional<EntrySummary> search_next(SearchState& state);

    static constexpr std::size_t batch_size = 16;

    bool in_recycle_bin(kdbxmill::GroupId group);
    void fill_batch();
    bool matches(const kdbxmill::Entry& entry, const FieldScan& scan);

    const kdbxmill::Database& db_;
    std::vector<std::string> words_;
    std::optional<kdbxmill::GroupId> recycle_bin_;
    kdbxmill::Timestamp now_;
    std::vector<const kdbxmill::Entry*> entries_;  // the walk, in the map's order
    std::size_t next_ = 0;
    std::unordered_map<kdbxmill::GroupId, bool> in_bin_;  // groups already walked up
    std::array<FieldScan, batch_size> scans_;
    std::deque<EntrySummary> matched_;  // found in the last batch, not yet yielded
    kdbxmill::SecretBytes text_;  // the entry's search text; protected notes pass through it
};

// The summary of the next matching entry in the database's own order; none once the entries are
// exhausted, and at once for a query without words.
std::optional<EntrySummary> search_next(SearchState& state);

// Every match, in the title order.
std::vector<EntrySummary> search_entries(const kdbxmill::Database& db, std::string_view query,
                                         kdbxmill::Timestamp now);

}  // namespace tarnwick::vault
