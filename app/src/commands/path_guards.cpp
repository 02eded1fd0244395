/*
 * Decides whether a path sent by the page may be used, by looking it up in the shared state: the
 * open vault, the configuration and the picked paths. Each guard returns an empty result to let
 * the path through or a text to refuse it, so callers wrap it in TRY ahead of the work.
 */
#include "commands/path_guards.hpp"

#include "config/remembered_databases.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {

std::optional<std::filesystem::path> open_vault_path(AppState& state)
{
    return vault::VaultAccess(state.vault).read([](const vault::OpenVault& open) { return open.path(); });
}

Guard require_known_database(AppState& state, const std::filesystem::path& path)
{
    // The open vault's path passes even when the configuration does not list it; the configuration
    // is asked only if this comparison fails.
    if (const auto open = open_vault_path(state); open && config::same_database_path(*open, path))
        return {};
    const bool remembered = state.config.with([&](const config::Config& c) { return c.entry(path) != nullptr; });
    if (remembered)
        return {};
    return kdbxmill::fail(std::string("that path is not a database of this app"));
}

Guard require_picked_file(AppState& state, const std::filesystem::path& path)
{
    if (state.picked_paths.with([&](const PathSet& picked) { return picked.contains(path); }))
        return {};
    return kdbxmill::fail(std::string("choose the file in the dialog"));
}

Guard require_open_database(AppState& state, const std::filesystem::path& path)
{
    if (const auto open = open_vault_path(state); open && config::same_database_path(*open, path))
        return {};
    return kdbxmill::fail(std::string("that database is not open"));
}

std::optional<std::filesystem::path> database_key_file(AppState& state, const std::filesystem::path& path)
{
    // The key file is copied out inside the callback, because the entry pointer belongs to the
    // configuration. An unknown path and an entry without a key file both give none.
    return state.config.with([&](const config::Config& c) -> std::optional<std::filesystem::path> {
        const config::DatabaseEntry* entry = c.entry(path);
        return entry ? entry->key_file : std::nullopt;
    });
}

void remember_picked_path(AppState& state, const std::filesystem::path& path)
{
    state.picked_paths.with([&](PathSet& picked) { picked.insert(path); });
}

}  // namespace tarnwick::app
