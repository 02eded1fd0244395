/*
 * Finds the entries whose search text holds every query word, either by scanning the rows of an
 * index or by walking the database when there is none. Both ways work in batches that fill a queue
 * of summaries, and search_next hands these out one at a time, fetching another batch only when
 * the queue is empty. The state keeps references to the database and the index, so both must
 * outlive it.
 */
#include "vault/search.hpp"

#include <algorithm>
#include <array>

#include "text/unicode/lowercase.hpp"
#include "text/unicode/white_space.hpp"

namespace tarnwick::vault {
namespace {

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
    : db_(db), words_(query_words(query)), now_(now), index_(index)
{
    // Without words no walk is made; exhausted() must then answer before it touches walk_.
    if (!words_.empty() && index_ == nullptr)
        walk_.emplace(db);
}

// Words hold no white space, so none can span two lines of a search text.
bool SearchState::matches(std::string_view text) const
{
    return std::ranges::all_of(words_, [&](const std::string& word) { return text.find(word) != text.npos; });
}

// The summaries of the next matches in the index, a batch at a time: their entries are looked up
// and scanned together, as the walk does.
void SearchState::next_indexed_batch()
{
    std::array<const kdbxmill::Entry*, SearchTextWalk::batch_size> batch{};
    std::size_t count = 0;
    const auto rows = index_->rows();
    // next_row_ moves on after a match too, so when the batch fills up the next call resumes at
    // the first row not yet tested.
    for (; count < batch.size() && next_row_ < rows.size(); ++next_row_)
        if (matches(index_->text(rows[next_row_])))
            batch[count++] = &*kdbxmill::EntryRef(db_, rows[next_row_].id);  // stops on an entry gone
    // Only the first `count` scans belong to entries; the last batch is usually not full.
    std::array<FieldScan, SearchTextWalk::batch_size> scans;
    scan_in_lockstep(std::span(batch.data(), count), scans);
    for (std::size_t i = 0; i < count; ++i)
        matched_.push_back(entry_summary(*batch[i], scans[i], now_));
}

void SearchState::next_walked_batch()
{
    for (const SearchTextWalk::Item& item : walk_->next_batch())
        if (matches(item.text))
            matched_.push_back(entry_summary(*item.entry, *item.scan, now_));
}

bool SearchState::exhausted() const
{
    // The test for no words comes first: matches() would accept every text for an empty list, and
    // walk_ is empty in that case.
    return words_.empty() || (index_ != nullptr ? next_row_ >= index_->rows().size() : walk_->done());
}

std::optional<EntrySummary> search_next(SearchState& state)
{
    // A batch may hold no match at all, so batches are read until one yields something or the
    // entries run out.
    while (state.matched_.empty() && !state.exhausted()) {
        if (state.index_ != nullptr)
            state.next_indexed_batch();
        else
            state.next_walked_batch();
    }
    if (state.matched_.empty())
        return std::nullopt;
    EntrySummary row = std::move(state.matched_.front());
    state.matched_.pop_front();
    return row;
}

std::vector<EntrySummary> search_entries(const kdbxmill::Database& db, std::string_view query,
                                         kdbxmill::Timestamp now, const SearchIndex* index)
{
    SearchState state(db, query, now, index);
    std::vector<EntrySummary> rows;
    while (auto row = search_next(state))
        rows.push_back(std::move(*row));
    // The matches arrive in the order of the rows or of the walk, so the title order has to be
    // made here.
    sort_summaries_by_title(rows);
    return rows;
}

}  // namespace tarnwick::vault
