// The 1Password file import in two steps with the user between them: the pick reads the chosen
// export and previews its plan, keeping the items it read; the apply plans them again against the
// database as its file holds it then, and carries that plan out.

#include "app/app_handle.hpp"
#include "commands/import_commands.hpp"
#include "commands/import_json.hpp"
#include "commands/change_frame.hpp"
#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "import/archive/export_archive.hpp"
#include "import/export/export_reader.hpp"
#include "import/file_import/file_import_run.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

const FileFilter export_filter{"1Password export", {"1pux"}};

// The items of the archive's export data; its bytes are wiped as soon as they are read.
kdbxmill::Result<std::vector<imports::ExportItem>, std::string> read_export(const imports::ExportArchive& archive)
{
    auto data = imports::read_export_member(archive, "export.data", imports::max_export_data);
    if (!data)
        return kdbxmill::fail(std::move(data.error()));
    auto items = imports::read_1pux_export(data->span());
    data->clear();
    if (!items)
        return kdbxmill::fail(items.error().message());
    return std::move(*items);
}

}  // namespace

CommandResult import_files_pick(CommandContext& context)
{
    AppState& state = context.state();
    if (!vault::VaultAccess(state.vault).read([](const vault::OpenVault&) { return true; }))
        return refuse("open a database first");
    const std::optional<std::filesystem::path> chosen =
        ask_for_file(context.app.shell(), FileDialog{.mode = FileDialog::Mode::Open, .filters = {export_filter}});
    if (!chosen)
        return reply_null();
    auto archive = imports::open_export_archive(*chosen);
    if (!archive)
        return refuse(std::move(archive.error()));
    auto items = TRY(read_export(*archive));
    auto preview = vault::VaultAccess(state.vault).read([&](const vault::OpenVault& open) {
        return imports::plan_file_import(open, items, *archive);
    });
    if (!preview || !*preview) {
        imports::drop_export_items(items);
        return refuse(preview ? std::move(preview->error()) : std::string(vault_locked_text));
    }
    state.file_import.with([&](std::optional<StagedFileImport>& staged) {
        staged = StagedFileImport(*chosen, std::move(items));
    });
    return reply_with([&](JsonWriter& out) { write_file_import_preview(out, **preview); });
}

CommandResult import_files_apply(CommandContext& context)
{
    AppState& state = context.state();
    std::optional<StagedFileImport> staged =
        state.file_import.with([](std::optional<StagedFileImport>& slot) { return std::exchange(slot, std::nullopt); });
    if (!staged)
        return refuse("nothing is staged");
    auto archive = imports::open_export_archive(staged->path);
    if (!archive)
        return refuse(std::move(archive.error()));
    auto report = changing_vault_access(state).run_own_change([&](vault::OpenVault& open) {
        return imports::run_file_import(open, staged->items, *archive);
    });
    if (!report)
        return refuse(std::string(vault_locked_text));
    if (!*report)
        return refuse(report->error().message());
    context.app.shell().emit("vault-changed", "null");
    return reply_with([&](JsonWriter& out) { write_file_import_report(out, **report); });
}

CommandResult import_files_cancel(CommandContext& context)
{
    context.state().file_import.with([](std::optional<StagedFileImport>& staged) { staged.reset(); });
    return reply_null();
}

}  // namespace tarnwick::app
