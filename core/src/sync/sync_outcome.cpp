/*
 * Renders sync outcomes and merge summaries as debug text, also for streams, and maps a worker's
 * request to the conflict resolution it carries. The text starts from a name table indexed by the
 * variant's position; two outcomes add their payload.
 */
#include "sync/sync_outcome.hpp"

#include <ostream>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "system/path_text.hpp"

namespace tarnwick::sync {

namespace {

// Must follow the order of the alternatives in SyncOutcome::Value; the assertion below catches a
// wrong count but not two names swapped.
constexpr std::string_view outcome_names[] = {
    "NoOp", "Uploaded", "Downloaded", "StateRecorded", "Merged", "ConflictDetected", "ConflictPending",
    "Resolved", "Raced", "Busy",
};
static_assert(std::size(outcome_names) == std::variant_size_v<SyncOutcome::Value>);

}  // namespace

std::string debug_text(const MergeSummary& summary)
{
    // Doubled braces print as single ones.
    return fmt::format("MergeSummary {{ changes: {}, warnings: {} }}", summary.changes, summary.warnings);
}

std::string debug_text(const SyncOutcome& outcome)
{
    const std::string_view name = outcome_names[outcome.value.index()];
    if (const auto* merged = outcome.get<SyncOutcome::Merged>())
        return fmt::format("{}({})", name, debug_text(merged->summary));
    if (const auto* conflict = outcome.get<SyncOutcome::ConflictDetected>())
        return fmt::format("{}({})", name, system::quoted_path(conflict->copy));
    return std::string(name);
}

std::ostream& operator<<(std::ostream& out, const SyncOutcome& outcome)
{
    return out << debug_text(outcome);
}

std::optional<Resolution> resolution_of(SyncRequest request)
{
    switch (request) {
    case SyncRequest::ResolveMine: return Resolution::Mine;
    case SyncRequest::ResolveTheirs: return Resolution::Theirs;
    case SyncRequest::Automatic:
    case SyncRequest::SyncNow:
    case SyncRequest::AfterResume: return std::nullopt;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled one.
    return std::nullopt;
}

}  // namespace tarnwick::sync
