#include "vault/search.hpp"

#include <algorithm>

#include "db/types/group_handle.hpp"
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

void append_line(kdbxmill::SecretBytes& text, std::string_view line)
{
    unicode::append_lower(line, text);
    text.push_back('\n');
}

}  // namespace

SearchState::SearchState(const kdbxmill::Database& db, std::string_view query, kdbxmill::Timestamp now)
    : db_(db), words_(query_words(query)), recycle_bin_(db.meta.recycle_bin_uuid), now_(now)
{
    if (words_.empty())
        return;
    // The walk keeps the map's order; its nodes are collected first so that each batch can ask
    // for the next batch's entries while it works.
    entries_.reserve(db.entries.size());
    for (const auto& node : db.entries)
        entries_.push_back(&node.second);
}

// Whether the group or one of its ancestors is the recycle bin. The walk up also checks that the
// groups exist: a missing one is a broken invariant of the model and stops the program.
bool SearchState::in_recycle_bin(kdbxmill::GroupId group)
{
    if (const auto known = in_bin_.find(group); known != in_bin_.end())
        return known->second;
    bool inside = false;
    for (std::optional<kdbxmill::GroupRef> at = kdbxmill::GroupRef(db_, group); at; at = at->parent())
        inside = inside || (recycle_bin_ && (*at)->id == *recycle_bin_);
    in_bin_.emplace(group, inside);
    return inside;
}

// Scans a batch of entries and keeps the summaries of those that match. A field map is a chain of
// nodes scattered over the heap: the batch's chains are walked in lockstep, one field of each in
// turn, and its texts asked for before any is read, so that their cache misses overlap instead of
// queueing up.
void SearchState::fill_batch()
{
    for (std::size_t ahead = next_ + batch_size; ahead < std::min(next_ + 2 * batch_size, entries_.size()); ++ahead) {
        __builtin_prefetch(&entries_[ahead]->parent);
        __builtin_prefetch(&entries_[ahead]->fields);
        __builtin_prefetch(&entries_[ahead]->tags);
    }
    std::array<const kdbxmill::Entry*, batch_size> batch{};
    std::array<kdbxmill::FieldMap::const_iterator, batch_size> at{};
    std::size_t count = 0;
    for (; count < batch_size && next_ < entries_.size(); ++next_) {
        const kdbxmill::Entry& entry = *entries_[next_];
        if (in_recycle_bin(entry.parent))
            continue;
        batch[count] = &entry;
        at[count] = entry.fields.begin();
        scans_[count].reset();
        ++count;
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (at[i] == batch[i]->fields.end())
                continue;
            scans_[i].take(at[i]->first, at[i]->second);
            ++at[i];
            more = true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (const kdbxmill::Value* field : {scans_[i].title, scans_[i].username, scans_[i].url, scans_[i].notes})
            if (field != nullptr)
                __builtin_prefetch(field->text().data());
        __builtin_prefetch(batch[i]->tags.data());
    }
    for (std::size_t i = 0; i < count; ++i) {
        scans_[i].finish();
        if (matches(*batch[i], scans_[i]))
            matched_.push_back(entry_summary(*batch[i], scans_[i], now_));
    }
}

// The search text: title, user name, URL and notes, then the tags, then the extra URLs, each
// lowercased and ended by a line feed. Words hold no white space, so none can span two lines.
bool SearchState::matches(const kdbxmill::Entry& entry, const FieldScan& scan)
{
    text_.resize(0);
    for (const kdbxmill::Value* field : {scan.title, scan.username, scan.url, scan.notes})
        if (field != nullptr)
            append_line(text_, field->text());
    for (const std::string& tag : entry.tags)
        append_line(text_, tag);
    for (const std::string_view url : scan.extra_urls)
        append_line(text_, url);
    const std::string_view text = text_.view();
    return std::ranges::all_of(words_, [&](const std::string& word) { return text.find(word) != text.npos; });
}

std::optional<EntrySummary> search_next(SearchState& state)
{
    while (state.matched_.empty() && state.next_ < state.entries_.size())
        state.fill_batch();
    if (state.matched_.empty())
        return std::nullopt;
    EntrySummary row = std::move(state.matched_.front());
    state.matched_.pop_front();
    return row;
}

std::vector<EntrySummary> search_entries(const kdbxmill::Database& db, std::string_view query,
                                         kdbxmill::Timestamp now)
{
    SearchState state(db, query, now);
    std::vector<EntrySummary> rows;
    while (auto row = search_next(state))
        rows.push_back(std::move(*row));
    sort_summaries_by_title(rows);
    return rows;
}

}  // namespace tarnwick::vault
