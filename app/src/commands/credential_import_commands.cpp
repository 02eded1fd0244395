// The credential hand-over: a platform's credential exchange would hand another password
// manager's credentials over, to be previewed and imported as a new group. This platform has none,
// so nothing is handed over here; the commands still own the hand-over slot and its secrets.

#include "app/app_handle.hpp"
#include "commands/import_commands.hpp"
#include "commands/import_json.hpp"
#include "commands/change_frame.hpp"
#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "import/merge/merge_imported.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {

CommandResult credential_import_pending(CommandContext& context)
{
    const bool handed_over = context.state().credential_import.with(
        [](const CredentialImport& slot) { return slot.credential_handover.has_value(); });
    return reply_flag(handed_over);
}

CommandResult credential_import_fetch(CommandContext& context)
{
    AppState& state = context.state();
    if (!vault::VaultAccess(state.vault).read([](const vault::OpenVault&) { return true; }))
        return refuse("open a database first");
    const std::optional<CredentialHandover> handed_over = state.credential_import.with(
        [](CredentialImport& slot) { return std::exchange(slot.credential_handover, std::nullopt); });
    if (!handed_over)
        return refuse("nothing has been handed over");
    return refuse("Apple's credential exchange is the Mac's");
}

CommandResult credential_import_apply(CommandContext& context)
{
    AppState& state = context.state();
    const std::optional<StagedCredentialImport> staged = state.credential_import.with(
        [](CredentialImport& slot) { return std::exchange(slot.staged, std::nullopt); });
    if (!staged)
        return refuse("nothing is staged");
    auto report = changing_vault_access(state).run_own_change(
        [&](vault::OpenVault& open) { return imports::import_into_vault(open, staged->batch); });
    if (!report)
        return refuse(std::string(vault_locked_text));
    if (!*report)
        return refuse(report->error().message());
    context.app.shell().emit("vault-changed", "null");
    return reply_with([&](JsonWriter& out) { write_credential_import_report(out, **report); });
}

CommandResult credential_import_cancel(CommandContext& context)
{
    context.state().credential_import.with([](CredentialImport& slot) {
        slot.credential_handover.reset();
        slot.staged.reset();
    });
    return reply_null();
}

}  // namespace tarnwick::app
