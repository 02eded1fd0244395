#pragma once
// The one current status of a database that syncs, as the tray shows it and the front-end
// receives it: derived from a pass's result and from the state file, never kept here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sync/sync_error.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_state.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

struct SyncStatus {
    // Nothing in progress; `last` is the last successful sync, none if the database never synced.
    struct Idle {
        std::optional<SyncRecord> last;
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Syncing { friend bool operator==(const Syncing&, const Syncing&) = default; };
    // The user paused syncing of this database.
    struct Paused { friend bool operator==(const Paused&, const Paused&) = default; };
    // A merge was needed but no vault of this database was open; the next pass tries again.
    struct Deferred { friend bool operator==(const Deferred&, const Deferred&) = default; };
    // A conflict waits for the user, as the state file records it.
    struct Conflict {
        std::filesystem::path sidecar_path;
        std::string detected_at;
        bool rekeyed = false;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };
    // The last pass failed.
    struct Error {
        std::string message;
        friend bool operator==(const Error&, const Error&) = default;
    };

    // Declaration order is the order of the states.
    enum class Tag : std::uint8_t { Idle, Syncing, Paused, Deferred, Conflict, Error };
    using Value = std::variant<Idle, Syncing, Paused, Deferred, Conflict, Error>;
    Value value;

    template <class Payload>
        requires std::is_constructible_v<Value, Payload&&> && (!std::is_same_v<std::decay_t<Payload>, SyncStatus>)
    SyncStatus(Payload&& payload) : value(std::forward<Payload>(payload))
    {
    }

    Tag tag() const { return static_cast<Tag>(value.index()); }
    template <class Payload>
    const Payload* get() const { return std::get_if<Payload>(&value); }
    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// What a pass that said nothing of its own leaves: a recorded conflict, else a recorded error,
// else idle with the last sync.
SyncStatus status_from_state(const SyncState& state);

// The status after a pass: deferred for SyncError::Unavailable (its text is not shown), the
// error's own text for any other failure, a fixed error for Raced, and otherwise what the state
// file read after the pass says (or the text of that read's failure).
SyncStatus status_after_run(const kdbxmill::Result<SyncOutcome, SyncError>& result,
                            const kdbxmill::Result<SyncState, SyncError>& state_after);

// The tray's line for one database: "Synced 5 min ago", "Error: {first line}", ... The age is
// taken from the clock when asked.
std::string status_text(const SyncStatus& status, const system::Clock& clock = system::system_clock());

// The first `count` characters (Unicode scalar values) of a UTF-8 text, or all of it.
std::string take_chars(std::string_view text, std::size_t count);

}  // namespace tarnwick::sync
