#pragma once
// The rows of entry lists: one summary per entry, and the orders lists are shown in (by title,
// by creation or by modification time). All sorts are stable.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/types/entry_handle.hpp"
#include "util/timestamp.hpp"
#include "vault/view/entry_sort.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::vault {

struct EntrySummary {
    std::string id;
    std::string group_id;
    std::string title;
    std::optional<std::string> username;
    std::optional<std::string> url;
    std::optional<std::uint64_t> icon;
    std::vector<std::string> tags;
    bool expired = false;
    bool has_totp = false;
    bool has_password = false;
    bool has_passkey = false;
    std::optional<std::string> created;
    std::optional<std::string> modified;

    friend bool operator==(const EntrySummary&, const EntrySummary&) = default;
};

// The summary of the entry's current version; `now` decides whether it has expired (an expiry
// strictly before it, with the expires flag set).
EntrySummary entry_summary(const kdbxmill::EntryRef& entry, kdbxmill::Timestamp now);
// The same for a current version whose fields were scanned already and whose parent is known to
// exist (the search checks both on its way).
EntrySummary entry_summary(const kdbxmill::Entry& entry, const FieldScan& scan, kdbxmill::Timestamp now);

// The instant after which an entry with these times counts as expired: its expiry when the
// expires flag is set, else none.
std::optional<kdbxmill::Timestamp> expires_after(const kdbxmill::Times& times);
inline bool has_expired(const std::optional<kdbxmill::Timestamp>& expires_after, kdbxmill::Timestamp now)
{
    return expires_after && *expires_after < now;
}

// The title order: titles under the full lowercase mapping, bytewise; then a row without user
// name before one with it, user names bytewise as stored.
std::strong_ordering compare_entry_summaries(const EntrySummary& a, const EntrySummary& b);

void sort_summaries_by_title(std::vector<EntrySummary>& rows);
// The places of the rows in the order sort_summaries_by_title gives them.
std::vector<std::size_t> title_order(std::span<const EntrySummary> rows);
// Newest first, rows without the time last in their given order.
void sort_summaries_by_created(std::vector<EntrySummary>& rows);
void sort_summaries_by_modified(std::vector<EntrySummary>& rows);
// The sort the setting entry_sort names.
void sort_summaries(std::vector<EntrySummary>& rows, EntrySort sort);

// The rows' places in the order sort_summaries gives them, and each row's rank in that order:
// the position of the first row that compares equal to it. Equal rows share a rank, so a stable
// sort of any of the rows by rank puts them where sort_summaries would.
struct RankedOrder {
    std::vector<std::size_t> order;
    std::vector<std::uint32_t> ranks;  // per row, in the rows' own order
};
RankedOrder ranked_order(std::span<const EntrySummary> rows, EntrySort sort);

}  // namespace tarnwick::vault
