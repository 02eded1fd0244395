/*
 * Decides which single state quick unlock is in for a database and records the user's choice.
 * quick_unlock_state runs a chain of tests in which the first that applies wins: store, choice,
 * opened in this run, stored key, then the age of the last password check. whole_days_since
 * supplies that age, and write_unlock_state turns the result into JSON. apply_quick_unlock_choice
 * changes the entry and then the store, both of which the chain reads.
 */
#include "unlock/unlock_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "config/remembered_databases.hpp"
#include "store/time_text.hpp"

namespace tarnwick::app {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;

std::string_view state_name(UnlockState::Kind kind)
{
    switch (kind) {
    case UnlockState::Kind::Unavailable:
        return "unavailable";
    case UnlockState::Kind::NotOffered:
        return "not_offered";
    case UnlockState::Kind::Declined:
        return "declined";
    case UnlockState::Kind::Ready:
        return "ready";
    case UnlockState::Kind::PasswordDue:
        return "password_due";
    case UnlockState::Kind::StartOfRun:
        return "start_of_run";
    case UnlockState::Kind::NeedsPassword:
        return "needs_password";
    }
    return "not_offered";
}

// Whole days from `checked` to `now`, or none when either text does not read or `checked` lies
// after `now`.
std::optional<std::int64_t> whole_days_since(std::string_view checked, std::string_view now)
{
    const auto from = store::parse_time_text(checked);
    const auto to = store::parse_time_text(now);
    if (!from || !to)
        return std::nullopt;
    const bool later = from->unix_seconds() > to->unix_seconds() ||
                       (from->unix_seconds() == to->unix_seconds() && from->nanos() > to->nanos());
    if (later)
        return std::nullopt;
    // A second is taken off when the nanoseconds have not caught up: from 10:00:00.5 to 10:00:00.2
    // the next day is 86400 - 1 = 86399 seconds, which divides to 0 days.
    const std::int64_t seconds = to->unix_seconds() - from->unix_seconds() - (to->nanos() < from->nanos() ? 1 : 0);
    return seconds / seconds_per_day;
}

}  // namespace

void write_unlock_state(JsonWriter& out, const UnlockState& state)
{
    out.begin_object();
    out.key("state").string(state_name(state.kind));
    if (state.kind == UnlockState::Kind::Unavailable) {
        out.key("reason").string(state.reason);
        out.key("on").boolean(state.on);
    }
    out.end_object();
}

UnlockState quick_unlock_state(QuickUnlock& quick_unlock, const config::Config& config,
                               const std::filesystem::path& path, std::string_view now)
{
    using Kind = UnlockState::Kind;
    const config::DatabaseEntry* entry = nullptr;
    for (const config::DatabaseEntry& database : config.database)
        if (config::same_database_path(database.path, path)) {
            entry = &database;
            break;
        }
    // Tested before the choice, so the answer has to carry along whether the user had quick unlock
    // on.
    if (auto reason = quick_unlock.store->unavailable())
        return {Kind::Unavailable, std::move(*reason), entry && entry->quick_unlock == true};
    // No entry and an entry without a choice count alike: the user has not answered yet.
    if (!entry || !entry->quick_unlock)
        return {Kind::NotOffered};
    if (!*entry->quick_unlock)
        return {Kind::Declined};
    if (!quick_unlock.opened_this_run.with([&](PathSet& opened) { return opened.contains(path); }))
        return {Kind::StartOfRun};
    if (!quick_unlock.store->has_key(path))
        return {Kind::NeedsPassword};
    const std::uint64_t days = config.settings.password_check_days;
    // Zero days turns the periodic password check off.
    if (days == 0)
        return {Kind::Ready};
    if (!entry->password_checked)
        return {Kind::PasswordDue};
    const std::optional<std::int64_t> elapsed = whole_days_since(*entry->password_checked, now);
    // An unreadable stamp, or one in the future after the clock was set back, asks for the
    // password instead of counting as fresh.
    if (!elapsed)
        return {Kind::PasswordDue};
    // Clamped because a setting above the signed maximum would turn negative in the cast and make
    // every check due.
    const auto limit = static_cast<std::int64_t>(
        std::min<std::uint64_t>(days, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    // With a limit of 7, an age of 6 days and 23 hours counts as 6 and is ready; exactly 7 days is
    // due.
    return {*elapsed >= limit ? Kind::PasswordDue : Kind::Ready};
}

UnlockResult apply_quick_unlock_choice(QuickUnlock& quick_unlock, std::vector<config::DatabaseEntry>& databases,
                                       const std::filesystem::path& path, bool on,
                                       const std::optional<kdbxmill::SecretKey32>& key)
{
    const auto entry = std::find_if(databases.begin(), databases.end(), [&](const config::DatabaseEntry& database) {
        return config::same_database_path(database.path, path);
    });
    if (entry != databases.end())
        entry->quick_unlock = on;
    if (on) {
        if (!key)
            return kdbxmill::fail(UnlockError::failed("the database is locked"));
        return quick_unlock.store->store(path, *key);
    }
    // Having no key to forget is already the wanted outcome, so NoKey counts as success.
    if (auto forgotten = quick_unlock.store->forget(path);
        !forgotten && forgotten.error().kind != UnlockError::Kind::NoKey)
        return forgotten;
    return {};
}

}  // namespace tarnwick::app
