/*
 * Opens a database from a password, a key file or both, reports the state of the vault, and locks
 * it. Opening checks the page's paths, builds the key, opens the file and hands the result to
 * after_password_open, whose answer goes to the page. A failure at any step before that ends the
 * command without passing a vault to the shared state.
 */
#include "commands/vault_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/path_guards.hpp"
#include "config/remembered_databases.hpp"
#include "dispatch/reply.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/key_source.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

// Known, or else picked in a dialog since the last lock.
Guard require_known_or_picked(AppState& state, const std::filesystem::path& path)
{
    if (require_known_database(state, path))
        return {};
    return require_picked_file(state, path);
}

// The key file remembered for the database, or else one picked in a dialog since the last lock.
Guard require_usable_key_file(AppState& state, const std::filesystem::path& database,
                              const std::filesystem::path& key_file)
{
    // With nothing remembered, or a different file remembered, the check falls through to the
    // picked files.
    if (const auto remembered = database_key_file(state, database);
        remembered && config::same_database_path(*remembered, key_file))
        return {};
    return require_picked_file(state, key_file);
}

}  // namespace

CommandResult vault_open(CommandContext& context)
{
    AppState& state = context.state();
    const std::filesystem::path path = context.args.path("path");
    const std::optional<kdbxmill::SecretText> password = context.args.take_optional_secret("password");
    const std::optional<std::filesystem::path> key_file = context.args.optional_path("key_file");
    // Both paths are checked before the key is built and the database opened, so a refused path
    // gets no further.
    TRY(require_known_or_picked(state, path));
    if (key_file)
        TRY(require_usable_key_file(state, path, *key_file));
    const auto key_source = key_file ? vault::KeyFileSource::path(*key_file) : vault::KeyFileSource::none();
    // An absent password stays nullopt, distinct from an empty one. The view points into password,
    // which must outlive this call.
    auto key = vault::make_database_key(
        password ? std::optional<std::string_view>(password->view()) : std::nullopt, key_source);
    if (!key)
        return refuse(key.error().message());
    auto opened = vault::OpenVault::open(path, std::move(*key));
    if (!opened)
        return refuse(opened.error().message());
    const Opened answer = after_password_open(state, std::move(*opened), path, key_file);
    return reply_with([&](JsonWriter& out) { write_opened(out, answer); });
}

CommandResult vault_status(CommandContext& context)
{
    AppState& state = context.state();
    // The status is computed inside the read and kept by value. When no vault is open the read
    // gives nothing and the null form fills in, so locked is an ordinary answer here, not a
    // refusal.
    const VaultStatus status =
        vault::VaultAccess(state.vault)
            .read([](const vault::OpenVault& open) { return vault_status_of(&open); })
            .value_or(vault_status_of(nullptr));
    return reply_with([&](JsonWriter& out) { write_vault_status(out, status); });
}

CommandResult vault_lock(CommandContext& context)
{
    lock_vault(context.app, context.state());
    return reply_null();
}

}  // namespace tarnwick::app
