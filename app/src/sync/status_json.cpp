/*
 * Builds the JSON object for one status: the variant's index picks the state's name, then a
 * visitor adds the fields that state carries. Insertion order is kept by ordered_json, so the
 * order of the assignments is the order on the wire.
 */
#include "sync/status_json.hpp"

#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

// Indexed by the variant's alternative, so the names must stand in the same order as the
// alternatives; the assertion below compares the counts alone.
constexpr std::string_view state_names[] = {"idle", "syncing", "paused", "deferred", "conflict", "error"};
static_assert(std::size(state_names) == std::variant_size_v<sync::SyncStatus::Value>);

// Texts go in as UTF-8 whatever they hold, so that writing the JSON out never fails.
std::string wire_text(std::string_view text)
{
    return system::lossy_text(text);
}

struct StatusFields {
    nlohmann::ordered_json& out;

    void operator()(const sync::SyncStatus::Idle& idle) const
    {
        if (!idle.last) {
            out["last"] = nullptr;
            return;
        }
        out["last"] = nlohmann::ordered_json{{"remote_version", wire_text(idle.last->remote_version)},
                                             {"local_sha256", wire_text(idle.last->local_sha256)},
                                             {"synced_at", wire_text(idle.last->synced_at)}};
    }
    void operator()(const sync::SyncStatus::Conflict& conflict) const
    {
        out["sidecar_path"] = system::path_text(conflict.sidecar_path);
        out["detected_at"] = wire_text(conflict.detected_at);
        out["rekeyed"] = conflict.rekeyed;
    }
    void operator()(const sync::SyncStatus::Error& error) const { out["message"] = wire_text(error.message); }
    // Takes the states without an overload of their own. A new state with fields would land here
    // too and send just its name.
    void operator()(const auto&) const {}
};

}  // namespace

nlohmann::ordered_json status_json(const sync::SyncStatus& status)
{
    nlohmann::ordered_json out;
    out["state"] = state_names[status.value.index()];
    std::visit(StatusFields{out}, status.value);
    return out;
}

}  // namespace tarnwick::app
