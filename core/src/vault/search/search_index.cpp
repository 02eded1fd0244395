#include "vault/search/search_index.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "system/heap.hpp"
#include "util/panic.hpp"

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

std::vector<EntrySummary> SummaryRows::copy_all() const
{
    std::vector<EntrySummary> rows;
    store_->append(places_, now_, rows);
    return rows;
}

SearchIndex::SearchIndex(const kdbxmill::Database& db)
{
    rows_.reserve(db.entries.size());
    ends_.reserve(db.entries.size());
    // Per entry, first those outside the recycle bin in the walk's order (row i is entry i), then
    // those inside it.
    std::vector<EntrySummary> summaries;
    std::vector<std::optional<kdbxmill::Timestamp>> expiries;
    std::unordered_map<kdbxmill::EntryId, std::uint32_t> entry_of;
    summaries.reserve(db.entries.size());
    expiries.reserve(db.entries.size());
    entry_of.reserve(db.entries.size());
    SearchTextWalk walk(db);
    while (!walk.done()) {
        for (const SearchTextWalk::Item& item : walk.next_batch()) {
            const SecretChunks::Place place = texts_.append(item.text);
            entry_of.emplace(item.entry->id, static_cast<std::uint32_t>(rows_.size()));
            rows_.push_back({item.entry->id, place});
            ends_.push_back(place.begin + place.length);
            // The expired flag is set by each search for its own time.
            summaries.push_back(entry_summary(*item.entry, *item.scan, kdbxmill::Timestamp::unix_epoch()));
            expiries.push_back(expires_after(item.entry->times));
        }
    }
    // The recycle bin's entries are never searched, but its list shows them.
    if (rows_.size() < db.entries.size()) {
        for (const auto& [id, entry] : db.entries) {
            if (entry_of.emplace(id, static_cast<std::uint32_t>(summaries.size())).second) {
                summaries.push_back(entry_summary(*db.entry(id), kdbxmill::Timestamp::unix_epoch()));
                expiries.push_back(expires_after(entry.times));
            }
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

    // The store keeps the summaries in the title order; the other orders are known by rank.
    static_assert(static_cast<std::size_t>(EntrySort::Modified) + 1 == std::tuple_size_v<decltype(ranks_)>);
    std::array<RankedOrder, 3> orders;
    for (const EntrySort sort : {EntrySort::Title, EntrySort::Created, EntrySort::Modified})
        orders[static_cast<std::size_t>(sort)] = ranked_order(summaries, sort);
    const std::vector<std::size_t>& by_title = orders[static_cast<std::size_t>(EntrySort::Title)].order;
    std::vector<std::uint32_t> place_of(summaries.size());
    summaries_.reserve(summaries.size());
    place_rows_.reserve(summaries.size());
    for (std::vector<std::uint32_t>& ranks : ranks_)
        ranks.reserve(summaries.size());
    for (std::size_t place = 0; place < by_title.size(); ++place) {
        const std::size_t entry = by_title[place];
        place_of[entry] = static_cast<std::uint32_t>(place);
        // A copy rather than a move: the copies' texts are allocated one after another in the
        // title order, so that a list written in that order reads them as a stream.
        summaries_.add(summaries[entry], expiries[entry]);
        place_rows_.push_back(entry < rows_.size() ? static_cast<std::uint32_t>(entry) : not_searched);
        for (std::size_t sort = 0; sort < ranks_.size(); ++sort)
            ranks_[sort].push_back(orders[sort].ranks[entry]);
    }

    for (const auto& [id, group] : db.groups) {
        if (group.entries.size() == 0)
            continue;
        std::vector<std::uint32_t>& places = group_places_[id];
        places.reserve(group.entries.size());
        for (const kdbxmill::EntryId entry : group.entries) {
            const auto found = entry_of.find(entry);
            if (found == entry_of.end())
                kdbxmill::panic("Entry not found");
            places.push_back(place_of[found->second]);
        }
    }
}

SummaryRows SearchIndex::group_rows(kdbxmill::GroupId group, EntrySort sort, kdbxmill::Timestamp now) const
{
    std::vector<std::uint32_t> places;
    if (const auto found = group_places_.find(group); found != group_places_.end())
        places = found->second;
    const std::vector<std::uint32_t>& ranks = ranks_[static_cast<std::size_t>(sort)];
    std::ranges::stable_sort(places, {}, [&](std::uint32_t place) { return ranks[place]; });
    return SummaryRows(summaries_, std::move(places), now);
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
    for (std::uint32_t place = 0; place < place_rows_.size(); ++place)
        if (place_rows_[place] != not_searched && found[place_rows_[place]] == words.size())
            places.push_back(place);
    return places;
}

const SearchIndex& SearchIndexCache::get(const kdbxmill::Database& db)
{
    if (!index_ || built_for_ != &db) {
        index_.emplace(db);
        built_for_ = &db;
        // Building it sorted and copied every entry's texts: what that left in the heap goes back
        // (a millisecond for a vault of 10,000 entries, once per change).
        system::return_free_heap();
    }
    return *index_;
}

void SearchIndexCache::forget()
{
    index_.reset();
    built_for_ = nullptr;
    companions_.clear();
}

}  // namespace tarnwick::vault
