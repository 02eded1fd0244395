#pragma once
// Search over every entry of a database: the query's words, lowercased, must all occur in the
// entry's search text (title, user name, URL, notes, tags and extra URLs, lowercased too; see
// vault/search_text.hpp). Entries under the recorded recycle bin are never found, whether or not
// the bin is enabled; history versions are not searched.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/types/database.hpp"
#include "util/timestamp.hpp"
#include "vault/view/entry_summary.hpp"
#include "vault/search/search_index.hpp"
#include "vault/search/search_text.hpp"

namespace tarnwick::vault {

// One search's walk over the database, which must not change while the state lives. With an
// index of that database the search reads the index instead of the entries: the index finds all
// the matches at once, and their summaries are made one by one as they are asked for.
class SearchState {
public:
    // `now` decides the summaries' expired flags.
    SearchState(const kdbxmill::Database& db, std::string_view query, kdbxmill::Timestamp now,
                const SearchIndex* index = nullptr);

    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;

private:
    friend std::optional<EntrySummary> search_next(SearchState& state);

    bool matches(std::string_view text) const;
    bool exhausted() const;
    void next_walked_batch();

    std::vector<std::string> words_;
    kdbxmill::Timestamp now_;
    const SearchIndex* index_;
    std::vector<std::uint32_t> found_;    // with an index: the matches' places in its title order
    std::size_t next_found_ = 0;
    std::optional<SearchTextWalk> walk_;  // without one
    std::deque<EntrySummary> matched_;    // found in the last batch, not yet yielded
};

// The summary of the next matching entry, in the entry map's order (in the title order with an
// index); none once the entries are exhausted, and at once for a query without words.
std::optional<EntrySummary> search_next(SearchState& state);

// Every match over the index, in the title order, by reference into it: what a caller that only
// reads the rows (to write them out, to count them) asks for.
SummaryRows search_hits(const SearchIndex& index, std::string_view query, kdbxmill::Timestamp now);

// Every match, in the title order.
std::vector<EntrySummary> search_entries(const kdbxmill::Database& db, std::string_view query,
                                         kdbxmill::Timestamp now, const SearchIndex* index = nullptr);

}  // namespace tarnwick::vault
