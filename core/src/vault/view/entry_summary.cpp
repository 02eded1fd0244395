/*
 * Builds the list row of an entry and sorts such rows by title, creation or modification time. A
 * row is made from one scan of the entry's fields and holds text copies, so sorting never goes
 * back to the database. ranked_order leaves the rows in place and returns positions and ranks,
 * while the sort_summaries functions reorder the vector itself. The title sort is built on
 * ranked_order, so the two cannot disagree on titles.
 */
#include "vault/view/entry_summary.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "db/types/group_handle.hpp"
#include "text/unicode/lowercase.hpp"
#include "vault/view/field_names.hpp"
#include "vault/view/view_values.hpp"

namespace tarnwick::vault {
namespace {

// No user name comes before any user name, even an empty one.
std::strong_ordering compare_usernames(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    // With a name missing on either side, the comparison is between two bools, and false orders
    // before true.
    if (a && b)
        return a->compare(*b) <=> 0;
    return a.has_value() <=> b.has_value();
}

// The title order on titles lowercased already.
std::strong_ordering compare_lowered(std::string_view title_a, const std::optional<std::string>& username_a,
                                     std::string_view title_b, const std::optional<std::string>& username_b)
{
    // User names matter only between equal titles: "mail" with user "zoe" comes before "work" with
    // user "amy".
    if (const auto titles = title_a.compare(title_b) <=> 0; titles != 0)
        return titles;
    return compare_usernames(username_a, username_b);
}

// The stable order of the rows under `before`, and the ranks it gives them: rows next to each
// other in the order compare equal when neither comes before the other.
template <class Before>
RankedOrder rank_rows(std::size_t count, Before before)
{
    // `before` must be a strict weak ordering, as stable_sort requires. Starting from 0, 1, 2 and
    // so on makes equal rows keep their given order.
    RankedOrder ranked;
    ranked.order.resize(count);
    std::iota(ranked.order.begin(), ranked.order.end(), 0);
    std::ranges::stable_sort(ranked.order, before);
    ranked.ranks.resize(count);
    // In sorted order a row never comes before its predecessor, so "predecessor not before row"
    // means the two are equal. Titles b, a, b give the order 1, 0, 2: row 1 gets rank 0, row 0
    // gets rank 1, and row 2 ties with row 0 and also gets rank 1. A fourth row titled c would get
    // rank 3, not 2, because a new rank is the row's position.
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t row = ranked.order[at];
        const bool tied = at > 0 && !before(ranked.order[at - 1], row);
        ranked.ranks[row] = tied ? ranked.ranks[ranked.order[at - 1]] : static_cast<std::uint32_t>(at);
    }
    return ranked;
}

// time_of picks the time text to compare, so one function serves both time orders.
template <class TimeOf>
RankedOrder rank_newest_first(std::span<const EntrySummary> rows, TimeOf time_of)
{
    return rank_rows(rows.size(), [&](std::size_t a, std::size_t b) { return newer_first(time_of(rows[a]), time_of(rows[b])); });
}

}  // namespace

std::optional<kdbxmill::Timestamp> expires_after(const kdbxmill::Times& times)
{
    // A missing expires flag counts as not set, and an expiry stored without the flag is ignored.
    return times.expires.value_or(false) ? times.expiry : std::nullopt;
}

EntrySummary entry_summary(const kdbxmill::EntryRef& entry, kdbxmill::Timestamp now)
{
    (void)entry.parent();  // stops the program when the parent group is missing
    return entry_summary(*entry, scan_fields(*entry), now);
}

EntrySummary entry_summary(const kdbxmill::Entry& version, const FieldScan& scan, kdbxmill::Timestamp now)
{
    // A missing title becomes an empty string, while a missing user name or URL stays none. A
    // password field that exists but is empty does not count as a password, and only this yes or
    // no leaves the entry.
    return EntrySummary{
        .id = version.id.to_string(),
        .group_id = version.parent.to_string(),
        .title = value_text(scan.title).value_or(""),
        .username = value_text(scan.username),
        .url = value_text(scan.url),
        .icon = built_in_icon(version.icon),
        .tags = version.tags,
        .expired = has_expired(expires_after(version.times), now),
        .has_totp = scan.has_otp,
        .has_password = scan.password && !scan.password->text().empty(),
        .has_passkey = scan.has_passkey,
        .created = time_text(version.times.creation),
        .modified = time_text(version.times.last_modification),
    };
}

std::strong_ordering compare_entry_summaries(const EntrySummary& a, const EntrySummary& b)
{
    // Both titles are lowercased on each call, which suits a single comparison; ranked_order
    // prepares its keys once for a whole list.
    return compare_lowered(unicode::to_lower(a.title), a.username, unicode::to_lower(b.title), b.username);
}

void sort_summaries_by_title(std::vector<EntrySummary>& rows)
{
    std::vector<EntrySummary> sorted;
    sorted.reserve(rows.size());
    // title_order has finished before the first row is moved out, so no comparison sees a
    // moved-from title. Each place occurs once in the order, so no row is moved twice.
    for (const std::size_t i : title_order(rows))
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

std::vector<std::size_t> title_order(std::span<const EntrySummary> rows)
{
    return ranked_order(rows, EntrySort::Title).order;
}

void sort_summaries_by_created(std::vector<EntrySummary>& rows)
{
    sort_newest_first(rows, [](const EntrySummary& row) -> const std::optional<std::string>& { return row.created; });
}

void sort_summaries_by_modified(std::vector<EntrySummary>& rows)
{
    sort_newest_first(rows, [](const EntrySummary& row) -> const std::optional<std::string>& { return row.modified; });
}

RankedOrder ranked_order(std::span<const EntrySummary> rows, EntrySort sort)
{
    switch (sort) {
    case EntrySort::Title: {
        // Each title is lowercased once rather than at every comparison.
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        for (const EntrySummary& row : rows)
            keys.push_back(unicode::to_lower(row.title));
        // The comparator refers to the local keys; that is sound because rank_rows uses it only
        // before returning and the result holds nothing but numbers.
        return rank_rows(rows.size(), [&](std::size_t a, std::size_t b) {
            return compare_lowered(keys[a], rows[a].username, keys[b], rows[b].username) < 0;
        });
    }
    case EntrySort::Created:
        return rank_newest_first(rows, [](const EntrySummary& row) -> const auto& { return row.created; });
    case EntrySort::Modified:
        return rank_newest_first(rows, [](const EntrySummary& row) -> const auto& { return row.modified; });
    }
    // Reached only by a value outside the enumeration, which gives an empty order whatever the
    // number of rows.
    return {};
}

void sort_summaries(std::vector<EntrySummary>& rows, EntrySort sort)
{
    switch (sort) {
    case EntrySort::Title:
        return sort_summaries_by_title(rows);
    case EntrySort::Created:
        return sort_summaries_by_created(rows);
    case EntrySort::Modified:
        return sort_summaries_by_modified(rows);
    }
}

}  // namespace tarnwick::vault
