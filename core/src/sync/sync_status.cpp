/*
 * Turns the result of a sync pass and the state read after it into one status value, and renders
 * such a value as a line of text. The pass's own result is judged first; only when it settles
 * nothing does the recorded state decide. Rendering visits the variant with StatusLine, which
 * draws on the age and text-cutting helpers. Nothing is kept between calls, so a line showing an
 * age goes stale until it is rendered again.
 */
#include "sync/sync_status.hpp"

#include <fmt/format.h>

#include "store/time_text.hpp"

namespace tarnwick::sync {

namespace {

constexpr std::string_view raced_message = "the remote kept changing during the sync; try again";
constexpr std::size_t error_line_chars = 80;

constexpr std::int64_t minute = 60;
constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;

// Whole seconds from `from` to `to`, the fraction dropped toward zero.
std::int64_t whole_seconds_between(const kdbxmill::Timestamp& from, const kdbxmill::Timestamp& to)
{
    std::int64_t seconds = to.unix_seconds() - from.unix_seconds();
    // Cast before subtracting, so that the difference can be negative whatever type nanos() has.
    const std::int64_t nanos = static_cast<std::int64_t>(to.nanos()) - static_cast<std::int64_t>(from.nanos());
    // From 10.9 s to 12.1 s the seconds differ by 2 and the nanos are negative, so 1 is returned
    // for the real 1.2.
    if (seconds > 0 && nanos < 0)
        --seconds;
    else if (seconds < 0 && nanos > 0)
        ++seconds;
    return seconds;
}

// "just now", "5 min ago", "3 h ago", "1 day ago", "2 days ago"; none for a time text that does
// not parse or lies in the future.
std::optional<std::string> age_text(std::string_view synced_at, const system::Clock& clock)
{
    const std::optional<kdbxmill::Timestamp> synced = store::parse_time_text(synced_at);
    if (!synced)
        return std::nullopt;
    const std::int64_t s = whole_seconds_between(*synced, clock.now());
    // A time less than one second ahead has already become 0 and reads "just now".
    if (s < 0)
        return std::nullopt;
    if (s < minute)
        return "just now";
    if (s < hour)
        return fmt::format("{} min ago", s / minute);
    if (s < day)
        return fmt::format("{} h ago", s / hour);
    // 172799 s is still "1 day ago"; 172800 s is "2 days ago".
    return fmt::format("{} day{} ago", s / day, s >= 2 * day ? "s" : "");
}

// Up to the first line feed, without a carriage return right before it.
std::string_view first_line(std::string_view text)
{
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos)
        return text;
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// One overload for each alternative of SyncStatus::Value; std::visit does not compile if one is
// left without.
struct StatusLine {
    const system::Clock& clock;

    std::string operator()(const SyncStatus::Idle& idle) const
    {
        if (!idle.last)
            return "Never synced";
        // "Synced earlier" stands for a recorded time that does not parse or lies in the future.
        return "Synced " + age_text(idle.last->synced_at, clock).value_or("earlier");
    }
    std::string operator()(const SyncStatus::Syncing&) const { return "Syncing"; }
    std::string operator()(const SyncStatus::Paused&) const { return "Paused"; }
    std::string operator()(const SyncStatus::Deferred&) const { return "Changes on both sides, unlock to merge"; }
    std::string operator()(const SyncStatus::Conflict&) const { return "Conflict"; }
    std::string operator()(const SyncStatus::Error& error) const
    {
        // The limit covers the message alone, so the whole line has at most 87 characters.
        return "Error: " + take_chars(first_line(error.message), error_line_chars);
    }
};

}  // namespace

SyncStatus status_from_state(const SyncState& state)
{
    if (state.conflict)
        return SyncStatus::Conflict{state.conflict->sidecar_path, state.conflict->detected_at, state.conflict->rekeyed};
    if (state.last_error)
        return SyncStatus::Error{state.last_error->message};
    return SyncStatus::Idle{state.last_sync};
}

SyncStatus status_after_run(const kdbxmill::Result<SyncOutcome, SyncError>& result,
                            const kdbxmill::Result<SyncState, SyncError>& state_after)
{
    if (!result) {
        if (result.error().tag() == SyncError::Tag::Unavailable)
            return SyncStatus::Deferred{};
        return SyncStatus::Error{result.error().message()};
    }
    if (*result == SyncOutcome::Raced{})
        return SyncStatus::Error{std::string(raced_message)};
    // Reached only after an outcome other than Raced; a failed pass keeps its own error even if
    // the state could not be read.
    if (!state_after)
        return SyncStatus::Error{state_after.error().message()};
    return status_from_state(*state_after);
}

std::string status_text(const SyncStatus& status, const system::Clock& clock)
{
    return std::visit(StatusLine{clock}, status.value);
}

// Cuts at the first byte of character count + 1, so no character is split. For "aé" and count 1,
// 'a' raises taken to 1, then the lead byte of 'é' finds taken equal to count and "a" is returned.
std::string take_chars(std::string_view text, std::size_t count)
{
    std::size_t taken = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte but a continuation byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && taken++ == count)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

}  // namespace tarnwick::sync
