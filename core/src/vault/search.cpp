#include "vault/search.hpp"

#include <algorithm>

#include "db/types/group_handle.hpp"
#include "text/unicode/lowercase.hpp"
#include "text/unicode/white_space.hpp"
#include "vault/field_names.hpp"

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
    : db_(db),
      words_(query_words(query)),
      recycle_bin_(db.meta.recycle_bin_uuid),
      now_(now),
      next_(words_.empty() ? db.entries.end() : db.entries.begin())
{
}

// Whether the group or one of its ancestors is the recycle bin; a missing group on the way is a
// broken invariant of the model and stops the program.
bool SearchState::in_recycle_bin(kdbxmill::GroupId group)
{
    if (!recycle_bin_)
        return false;
    if (const auto known = in_bin_.find(group); known != in_bin_.end())
        return known->second;
    bool inside = false;
    for (std::optional<kdbxmill::GroupRef> at = kdbxmill::GroupRef(db_, group); at; at = at->parent()) {
        if ((*at)->id == *recycle_bin_) {
            inside = true;
            break;
        }
    }
    in_bin_.emplace(group, inside);
    return inside;
}

bool SearchState::matches(const kdbxmill::Entry& entry)
{
    const FieldScan scan = scan_fields(entry);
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
    while (state.next_ != state.db_.entries.end()) {
        const auto& [id, entry] = *state.next_++;
        if (!state.in_recycle_bin(entry.parent) && state.matches(entry))
            return entry_summary(kdbxmill::EntryRef(state.db_, id), state.now_);
    }
    return std::nullopt;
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
