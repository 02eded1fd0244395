#pragma once
// The answers of a pass or a resolution that did not fail, and the request that says what a
// worker's pass is for.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "sync/sync_host.hpp"

namespace tarnwick::sync {

struct SyncOutcome {
    // Both sides as recorded, nothing on either side, or no conflict to settle.
    struct NoOp { friend bool operator==(const NoOp&, const NoOp&) = default; };
    // The local file became the server's copy.
    struct Uploaded { friend bool operator==(const Uploaded&, const Uploaded&) = default; };
    // The server's copy replaced the local file.
    struct Downloaded { friend bool operator==(const Downloaded&, const Downloaded&) = default; };
    // Both copies were identical byte for byte; only the record was written.
    struct StateRecorded { friend bool operator==(const StateRecorded&, const StateRecorded&) = default; };
    // The server's changes were merged in and the result became the server's copy.
    struct Merged {
        MergeSummary summary;
        friend bool operator==(const Merged&, const Merged&) = default;
    };
    // The server's copy was not merged; it lies beside the database as this conflict copy.
    struct ConflictDetected {
        std::filesystem::path copy;
        friend bool operator==(const ConflictDetected&, const ConflictDetected&) = default;
    };
    // A conflict recorded earlier waits for the user; nothing was done.
    struct ConflictPending { friend bool operator==(const ConflictPending&, const ConflictPending&) = default; };
    // A recorded conflict was settled.
    struct Resolved { friend bool operator==(const Resolved&, const Resolved&) = default; };
    // One side changed while the pass worked; nothing was replaced.
    struct Raced { friend bool operator==(const Raced&, const Raced&) = default; };
    // Another pass of this database holds its state lock.
    struct Busy { friend bool operator==(const Busy&, const Busy&) = default; };

    // Declaration order is tag order.
    enum class Tag : std::uint8_t {
        NoOp, Uploaded, Downloaded, StateRecorded, Merged, ConflictDetected, ConflictPending, Resolved, Raced, Busy
    };
    using Value = std::variant<NoOp, Uploaded, Downloaded, StateRecorded, Merged, ConflictDetected, ConflictPending,
                               Resolved, Raced, Busy>;
    Value value;

    // Any variant's payload is an outcome: `return SyncOutcome::Raced{};`.
    template <class Payload>
        requires std::is_constructible_v<Value, Payload&&> && (!std::is_same_v<std::decay_t<Payload>, SyncOutcome>)
    SyncOutcome(Payload&& payload) : value(std::forward<Payload>(payload))
    {
    }

    Tag tag() const { return static_cast<Tag>(value.index()); }
    template <class Payload>
    const Payload* get() const { return std::get_if<Payload>(&value); }
    friend bool operator==(const SyncOutcome&, const SyncOutcome&) = default;
};

// The variant's name, with the payload in parentheses for Merged and ConflictDetected:
// Merged(MergeSummary { changes: ["…"], warnings: [] }).
std::string debug_text(const SyncOutcome& outcome);
std::string debug_text(const MergeSummary& summary);
std::ostream& operator<<(std::ostream& out, const SyncOutcome& outcome);

// What a pass run by a worker is for. The engine runs the same pass for the last three; only the
// worker tells them apart.
enum class SyncRequest : std::uint8_t {
    ResolveMine = 0,
    ResolveTheirs = 1,
    Automatic = 2,  // timer, file watcher or the local-change delay
    SyncNow = 3,    // the user asked
    AfterResume = 4,
};

// The side the user chose for a recorded conflict.
enum class Resolution : std::uint8_t { Mine, Theirs };

// The resolution a request carries; none for the requests of a pass.
std::optional<Resolution> resolution_of(SyncRequest request);

}  // namespace tarnwick::sync
