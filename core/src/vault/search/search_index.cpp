#include "vault/search/search_index.hpp"

#include <algorithm>
#include <cstring>

#include "vault/search/search_text.hpp"

namespace tarnwick::vault {

SecretChunks::Place SecretChunks::append(std::string_view text)
{
    if (text.empty())
        return {chunks_.empty() ? 0 : chunks_.size() - 1, chunks_.empty() ? 0 : chunks_.back().size(), 0};
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size())
        chunks_.push_back(kdbxmill::SecretBytes::with_capacity(std::max(chunk_size, text.size())));
    kdbxmill::SecretBytes& last = chunks_.back();
    const Place place{chunks_.size() - 1, last.size(), text.size()};
    last.extend(text);  // within the capacity: the block stays where it is
    return place;
}

void SummaryStore::reserve(std::size_t count)
{
    summaries_.reserve(count);
    expires_after_.reserve(count);
}

void SummaryStore::add(EntrySummary summary, std::optional<kdbxmill::Timestamp> expires_after)
{
    summaries_.push_back(std::move(summary));
    expires_after_.push_back(expires_after);
}

EntrySummary SummaryStore::get(std::size_t i, kdbxmill::Timestamp now) const
{
    EntrySummary summary = summaries_[i];
    summary.expired = has_expired(expires_after_[i], now);
    return summary;
}

void SummaryStore::append(std::span<const std::uint32_t> places, kdbxmill::Timestamp now,
                          std::vector<EntrySummary>& out) const
{
    out.reserve(out.size() + places.size());
    for (const std::uint32_t i : places) {
        out.push_back(summaries_[i]);
        out.back().expired = has_expired(expires_after_[i], now);
    }
}

std::vector<EntrySummary> SearchHits::copy_all() const
{
    std::vector<EntrySummary> rows;
    store_->append(places_, now_, rows);
    return rows;
}

SearchIndex::SearchIndex(const kdbxmill::Database& db)
{
    rows_.reserve(db.entries.size());
    ends_.reserve(db.entries.size());
    std::vector<EntrySummary> summaries;
    std::vector<std::optional<kdbxmill::Timestamp>> expiries;
    summaries.reserve(db.entries.size());
    expiries.reserve(db.entries.size());
    SearchTextWalk walk(db);
    while (!walk.done()) {
        for (const SearchTextWalk::Item& item : walk.next_batch()) {
            const SecretChunks::Place place = texts_.append(item.text);
            rows_.push_back({item.entry->id, place});
            ends_.push_back(place.begin + place.length);
            // The expired flag is set by each search for its own time.
            summaries.push_back(entry_summary(*item.entry, *item.scan, kdbxmill::Timestamp::unix_epoch()));
            expiries.push_back(expires_after(item.entry->times));
        }
    }
    // The rows lie in the chunks in their order, so each chunk holds a run of them.
    chunk_rows_.reserve(texts_.count() + 1);
    std::size_t row = 0;
    for (std::size_t chunk = 0; chunk < texts_.count(); ++chunk) {
        while (row < rows_.size() && rows_[row].text.chunk < chunk)
            ++row;
        chunk_rows_.push_back(row);
    }
    chunk_rows_.push_back(rows_.size());

    by_title_.reserve(rows_.size());
    summaries_.reserve(rows_.size());
    for (const std::size_t i : title_order(summaries)) {
        by_title_.push_back(static_cast<std::uint32_t>(i));
        summaries_.add(summaries[i], expiries[i]);
    }
}

// Counts the word in the rows that hold all the words before it, and answers how many rows hold
// them all now. The word holds no white space and every line of a search text ends with a line
// feed, so no occurrence can run from one row's text into the next one's; the check below keeps
// that true whatever the texts hold.
std::size_t SearchIndex::mark(std::string_view word, std::uint32_t words_before, std::span<std::uint32_t> found) const
{
    std::size_t holding = 0;
    for (std::size_t chunk = 0; chunk < texts_.count(); ++chunk) {
        const std::string_view text = texts_.chunk(chunk);
        std::size_t row = chunk_rows_[chunk];
        std::size_t at = 0;
        while (at < text.size()) {
            const void* hit = ::memmem(text.data() + at, text.size() - at, word.data(), word.size());
            if (hit == nullptr)
                break;
            const auto pos = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            while (ends_[row] <= pos)  // the chunk's last row ends where the chunk does
                ++row;
            if (pos + word.size() > ends_[row]) {
                at = pos + 1;
                continue;
            }
            if (found[row] == words_before) {
                found[row] = words_before + 1;
                ++holding;
            }
            at = ends_[row];
        }
    }
    return holding;
}

std::vector<std::uint32_t> SearchIndex::find(std::span<const std::string> words) const
{
    std::vector<std::uint32_t> places;
    if (words.empty())
        return places;
    std::vector<std::uint32_t> found(rows_.size(), 0);  // per row, how many of the words it holds
    for (std::uint32_t k = 0; k < words.size(); ++k)
        if (mark(words[k], k, found) == 0)
            return places;
    for (std::uint32_t place = 0; place < by_title_.size(); ++place)
        if (found[by_title_[place]] == words.size())
            places.push_back(place);
    return places;
}

const SearchIndex& SearchIndexCache::get(const kdbxmill::Database& db)
{
    if (!index_ || built_for_ != &db) {
        index_.emplace(db);
        built_for_ = &db;
    }
    return *index_;
}

void SearchIndexCache::forget()
{
    index_.reset();
    built_for_ = nullptr;
}

}  // namespace tarnwick::vault
