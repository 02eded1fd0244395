#pragma once
// What a search and an entry list read instead of walking the entries: the search texts of every
// entry outside the recycle bin, packed one after another in a few large secret blocks, every
// entry's summary made ready (the recycle bin's too, for its list), the entries' places in each
// list order, and each group's entries. An index answers only for the database as it was when it
// was built: its owner forgets it on every change and reload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "db/types/database.hpp"
#include "util/secret.hpp"
#include "util/timestamp.hpp"
#include "vault/view/entry_summary.hpp"

namespace tarnwick::vault {

// Texts appended one after another into secret blocks of chunk_size bytes (a longer text gets a
// block of its own size). A text never spans two blocks, and a block never moves once made, so
// nothing is copied as the texts grow; the blocks are wiped when released.
class SecretChunks {
public:
    static constexpr std::size_t chunk_size = 256 * 1024;

    struct Place {
        std::size_t chunk;
        std::size_t begin;
        std::size_t length;
    };

    Place append(std::string_view text);
    std::size_t count() const { return chunks_.size(); }
    std::string_view chunk(std::size_t i) const { return chunks_[i].view(); }
    std::string_view text(const Place& place) const
    {
        return place.length == 0 ? std::string_view() : chunk(place.chunk).substr(place.begin, place.length);
    }

private:
    std::vector<kdbxmill::SecretBytes> chunks_;
};

// Summaries kept for later searches and lists. The expired flag is the only part that depends on the
// time of the search: each summary keeps the instant after which its entry counts as expired.
class SummaryStore {
public:
    void reserve(std::size_t count);
    void add(EntrySummary summary, std::optional<kdbxmill::Timestamp> expires_after);
    std::size_t size() const { return summaries_.size(); }
    EntrySummary get(std::size_t i, kdbxmill::Timestamp now) const;
    // The summary as kept: its expired flag is not that of any time; expired() gives it.
    const EntrySummary& kept(std::size_t i) const { return summaries_[i]; }
    bool expired(std::size_t i, kdbxmill::Timestamp now) const { return has_expired(expires_after_[i], now); }
    // The summaries at these places, appended in their order.
    void append(std::span<const std::uint32_t> places, kdbxmill::Timestamp now, std::vector<EntrySummary>& out) const;

private:
    std::vector<EntrySummary> summaries_;
    std::vector<std::optional<kdbxmill::Timestamp>> expires_after_;
};

class SearchIndex;

// Rows of an index (the matches of one search, the entries of one group) in their order:
// references into the index's summary store, valid while the index lives, so that nothing is
// copied per row. The expired flags are those as of the time given.
class SummaryRows {
public:
    SummaryRows(const SummaryStore& store, std::vector<std::uint32_t> places, kdbxmill::Timestamp now)
        : store_(&store), places_(std::move(places)), now_(now)
    {
    }

    std::size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    // The i-th row's summary, whose own expired flag is not this time's: expired(i) is.
    const EntrySummary& summary(std::size_t i) const { return store_->kept(places_[i]); }
    bool expired(std::size_t i) const { return store_->expired(places_[i], now_); }
    // A copy of the i-th summary with this time's expired flag.
    EntrySummary copy(std::size_t i) const { return store_->get(places_[i], now_); }
    std::vector<EntrySummary> copy_all() const;

private:
    const SummaryStore* store_;
    std::vector<std::uint32_t> places_;
    kdbxmill::Timestamp now_;
};

class SearchIndex {
public:
    struct Row {
        kdbxmill::EntryId id;
        SecretChunks::Place text;
    };

    explicit SearchIndex(const kdbxmill::Database& db);

    // The entries outside the recycle bin, in the entry map's order.
    std::span<const Row> rows() const { return rows_; }
    std::string_view text(const Row& row) const { return texts_.text(row.text); }

    // The entries whose search text holds every word (lowercased, without white space), as
    // places in the title order.
    std::vector<std::uint32_t> find(std::span<const std::string> words) const;
    EntrySummary summary(std::uint32_t place, kdbxmill::Timestamp now) const { return summaries_.get(place, now); }
    // The entries whose search text holds every word, by reference into the summary store.
    SummaryRows hits(std::span<const std::string> words, kdbxmill::Timestamp now) const
    {
        return SummaryRows(summaries_, find(words), now);
    }
    // The entries of the group's own list in the order `sort` gives, rows that compare equal in
    // the group's order: the rows sort_summaries gives for the summaries of that list, by
    // reference into the summary store. None for a group without entries or unknown to the index.
    SummaryRows group_rows(kdbxmill::GroupId group, EntrySort sort, kdbxmill::Timestamp now) const;

private:
    static constexpr std::uint32_t not_searched = UINT32_MAX;

    std::size_t mark(std::string_view word, std::uint32_t words_before, std::span<std::uint32_t> found) const;

    std::vector<Row> rows_;
    SecretChunks texts_;
    std::vector<std::size_t> ends_;          // per row, where its text ends in its chunk
    std::vector<std::size_t> chunk_rows_;    // per chunk, its first row; then the number of rows
    SummaryStore summaries_;                 // every entry, in the title order
    std::vector<std::uint32_t> place_rows_;  // per place, its row; not_searched in the recycle bin
    // Per list order (by EntrySort), per place, its rank in that order (see ranked_order).
    std::array<std::vector<std::uint32_t>, 3> ranks_;
    // Per group with entries, the places of its entries in the group's order.
    std::unordered_map<kdbxmill::GroupId, std::vector<std::uint32_t>> group_places_;
};

// The index of one database from its first search or entry list until forget(). Every change and
// reload of the database calls forget(), so the index never answers for a database that changed
// since; a database at another address is indexed afresh as well, and a move leaves both sides
// empty.
class SearchIndexCache {
public:
    SearchIndexCache() = default;
    SearchIndexCache(SearchIndexCache&& other) noexcept { other.forget(); }
    SearchIndexCache& operator=(SearchIndexCache&& other) noexcept
    {
        forget();
        other.forget();
        return *this;
    }

    const SearchIndex& get(const kdbxmill::Database& db);
    void forget();

    // Another reader's index of the same database (the browser's page addresses, the agent's SSH
    // keys), made by `build(db)` when none of that type is kept for this database, and forgotten
    // with the search index. One of each type is kept.
    template <class T, class Build>
    const T& companion(const kdbxmill::Database& db, Build&& build)
    {
        for (Companion& kept : companions_)
            if (kept.type == &typeid(T)) {
                if (kept.built_for != &db) {
                    kept.index = std::make_shared<const T>(build(db));
                    kept.built_for = &db;
                }
                return *static_cast<const T*>(kept.index.get());
            }
        companions_.push_back(Companion{&typeid(T), &db, std::make_shared<const T>(build(db))});
        return *static_cast<const T*>(companions_.back().index.get());
    }

private:
    std::optional<SearchIndex> index_;
    const kdbxmill::Database* built_for_ = nullptr;
    struct Companion {
        const std::type_info* type;
        const kdbxmill::Database* built_for;
        std::shared_ptr<const void> index;
    };
    std::vector<Companion> companions_;
};

}  // namespace tarnwick::vault
