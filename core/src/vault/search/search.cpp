/*
 * Answers a query from a search index when one is given and from a walk over the database
 * otherwise. With an index, the matches are found up front as places and search_next makes one
 * summary per call; without one, it drains a queue refilled by batches of the walk. The two
 * sources also differ in order, which is why only the walk's results are sorted at the end.
 */
#include "vault/search/search.hpp"

#include <algorithm>

#include "text/unicode/lowercase.hpp"
#include "text/unicode/white_space.hpp"

namespace tarnwick::vault {
namespace {

// Repeated words are kept: "Foo foo" gives "foo" twice, which costs a second test but does not
// change the matches.
std::vector<std::string> query_words(std::string_view query)
{
    std::vector<std::string> words;
    for (const std::string_view word : unicode::split_at_white_space(query))
        words.push_back(unicode::to_lower(word));
    return words;
}

}  // namespace

SearchState::SearchState(const kdbxmill::Database& db, std::string_view query, kdbxmill::Timestamp now,
                         const SearchIndex* index)
    : words_(query_words(query)), now_(now), index_(index)
{
    // An empty word list is fine here, as the index then finds nothing; the walk is left unmade
    // for it instead.
    if (index_ != nullptr)
        found_ = index_->find(words_);
    else if (!words_.empty())
        walk_.emplace(db);
}

// Words hold no white space, so none can span two lines of a search text.
bool SearchState::matches(std::string_view text) const
{
    return std::ranges::all_of(words_, [&](const std::string& word) { return text.find(word) != text.npos; });
}

void SearchState::next_walked_batch()
{
    for (const SearchTextWalk::Item& item : walk_->next_batch())
        if (matches(item.text))
            matched_.push_back(entry_summary(*item.entry, *item.scan, now_));
}

bool SearchState::exhausted() const
{
    // Asked only when there is no index. The word test must stay first, since walk_ is empty for a
    // query without words.
    return words_.empty() || walk_->done();
}

std::optional<EntrySummary> search_next(SearchState& state)
{
    if (state.index_ != nullptr) {
        if (state.next_found_ >= state.found_.size())
            return std::nullopt;
        return state.index_->summary(state.found_[state.next_found_++], state.now_);
    }
    // One batch can pass without a match, so an empty queue alone does not mean the search is
    // over.
    while (state.matched_.empty() && !state.exhausted())
        state.next_walked_batch();
    if (state.matched_.empty())
        return std::nullopt;
    EntrySummary row = std::move(state.matched_.front());
    state.matched_.pop_front();
    return row;
}

SummaryRows search_hits(const SearchIndex& index, std::string_view query, kdbxmill::Timestamp now)
{
    // The temporary words may go at once, but the rows refer into the index and must not outlive
    // it.
    return index.hits(query_words(query), now);
}

std::vector<EntrySummary> search_entries(const kdbxmill::Database& db, std::string_view query,
                                         kdbxmill::Timestamp now, const SearchIndex* index)
{
    if (index != nullptr)  // the index's rows are in the title order already
        return search_hits(*index, query, now).copy_all();
    std::vector<EntrySummary> rows;
    // No index is passed, so this state always takes the walk.
    SearchState state(db, query, now);
    while (auto row = search_next(state))
        rows.push_back(std::move(*row));
    sort_summaries_by_title(rows);
    return rows;
}

}  // namespace tarnwick::vault
