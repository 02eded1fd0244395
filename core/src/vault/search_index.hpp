#pragma once
// The search texts of every entry a search looks at, kept in one secret buffer so that a search
// reads one block of memory instead of walking the entries again. An index answers only for the
// database as it was when it was built: its owner forgets it on every change and reload.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/types/database.hpp"
#include "util/secret.hpp"

namespace tarnwick::vault {

class SearchIndex {
public:
    struct Row {
        kdbxmill::EntryId id;
        std::size_t begin;
        std::size_t length;
    };

    explicit SearchIndex(const kdbxmill::Database& db);

    // The entries outside the recycle bin, in the entry map's order.
    std::span<const Row> rows() const { return rows_; }
    std::string_view text(const Row& row) const { return texts_.view().substr(row.begin, row.length); }

private:
    std::vector<Row> rows_;
    kdbxmill::SecretBytes texts_;
};

// The index of one database from its first search until forget(). Every change and reload of
// the database calls forget(), so the index never answers for a database that changed since;
// a database at another address is indexed afresh as well, and a move leaves both sides empty.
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

private:
    std::optional<SearchIndex> index_;
    const kdbxmill::Database* built_for_ = nullptr;
};

}  // namespace tarnwick::vault
