#include "vault/search/search_text.hpp"

#include <algorithm>

#include "db/types/group_handle.hpp"
#include "text/unicode/lowercase.hpp"

namespace tarnwick::vault {
namespace {

void append_line(kdbxmill::SecretBytes& text, std::string_view line)
{
    unicode::append_lower(line, text);
    text.push_back('\n');
}

}  // namespace

SearchTextWalk::SearchTextWalk(const kdbxmill::Database& db) : db_(db), recycle_bin_(db.meta.recycle_bin_uuid)
{
    // The nodes are collected first so that each batch can ask for the next batch's entries
    // while it works.
    entries_.reserve(db.entries.size());
    for (const auto& node : db.entries)
        entries_.push_back(&node.second);
}

// Whether the group or one of its ancestors is the recycle bin. The walk up also checks that the
// groups exist: a missing one is a broken invariant of the model and stops the program.
bool SearchTextWalk::in_recycle_bin(kdbxmill::GroupId group)
{
    if (const auto known = in_bin_.find(group); known != in_bin_.end())
        return known->second;
    bool inside = false;
    for (std::optional<kdbxmill::GroupRef> at = kdbxmill::GroupRef(db_, group); at; at = at->parent())
        inside = inside || (recycle_bin_ && (*at)->id == *recycle_bin_);
    in_bin_.emplace(group, inside);
    return inside;
}

void scan_in_lockstep(std::span<const kdbxmill::Entry* const> entries, std::span<FieldScan> scans)
{
    std::vector<kdbxmill::FieldMap::const_iterator> at;
    at.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        at.push_back(entries[i]->fields.begin());
        scans[i].reset();
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (at[i] == entries[i]->fields.end())
                continue;
            scans[i].take(at[i]->first, at[i]->second);
            ++at[i];
            more = true;
        }
    }
    for (FieldScan& scan : scans.first(entries.size()))
        scan.finish();
}

// Scans the fields of the next batch's entries outside the recycle bin; answers their number.
std::size_t SearchTextWalk::scan_batch()
{
    for (std::size_t ahead = next_ + batch_size; ahead < std::min(next_ + 2 * batch_size, entries_.size()); ++ahead) {
        __builtin_prefetch(&entries_[ahead]->parent);
        __builtin_prefetch(&entries_[ahead]->fields);
        __builtin_prefetch(&entries_[ahead]->tags);
    }
    std::size_t count = 0;
    for (; count < batch_size && next_ < entries_.size(); ++next_)
        if (!in_recycle_bin(entries_[next_]->parent))
            batch_[count++] = entries_[next_];
    scan_in_lockstep(std::span(batch_.data(), count), scans_);
    return count;
}

std::span<const SearchTextWalk::Item> SearchTextWalk::next_batch()
{
    const std::size_t count = scan_batch();
    // The texts live in blocks of their own: all of the batch's are asked for before any is read.
    for (std::size_t i = 0; i < count; ++i) {
        for (const kdbxmill::Value* field : {scans_[i].title, scans_[i].username, scans_[i].url, scans_[i].notes})
            if (field != nullptr)
                __builtin_prefetch(field->text().data());
        __builtin_prefetch(batch_[i]->tags.data());
    }
    texts_.resize(0);
    std::array<std::size_t, batch_size + 1> ends{};
    for (std::size_t i = 0; i < count; ++i) {
        const FieldScan& scan = scans_[i];
        for (const kdbxmill::Value* field : {scan.title, scan.username, scan.url, scan.notes})
            if (field != nullptr)
                append_line(texts_, field->text());
        for (const std::string& tag : batch_[i]->tags)
            append_line(texts_, tag);
        for (const std::string_view url : scan.extra_urls)
            append_line(texts_, url);
        ends[i + 1] = texts_.size();
    }
    // Views are taken once the buffer has stopped growing.
    for (std::size_t i = 0; i < count; ++i)
        items_[i] = {batch_[i], &scans_[i], texts_.view().substr(ends[i], ends[i + 1] - ends[i])};
    return std::span<const Item>(items_.data(), count);
}

}  // namespace tarnwick::vault
