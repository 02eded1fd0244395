/*
 * Copies the walk's texts, batch by batch, into one buffer with a row of offsets per entry, and
 * builds that index on first use or when the database's address differs.
 */
#include "vault/search_index.hpp"

#include "vault/search_text.hpp"

namespace tarnwick::vault {

SearchIndex::SearchIndex(const kdbxmill::Database& db)
{
    rows_.reserve(db.entries.size());
    SearchTextWalk walk(db);
    while (!walk.done()) {
        for (const SearchTextWalk::Item& item : walk.next_batch()) {
            // Pushed before the text is appended, while the buffer's size is still this text's
            // start.
            rows_.push_back({item.entry->id, texts_.size(), item.text.size()});
            texts_.extend(item.text);
        }
    }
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
