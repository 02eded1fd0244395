/*
 * Runs the file import in two separate steps that share the planner but no plan. The preview
 * reduces a plan to names, sizes and reasons. The run opens a change session, plans again on the
 * session's database, attaches files, merges new entries, gathers the refusals and saves last;
 * each TRY returns before the save when its step fails.
 */
#include "import/file_import/file_import_run.hpp"

#include "import/file_import/file_import_plan.hpp"
#include "import/merge/merge_imported.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::imports {
namespace {

using vault::VaultError;

// The plan's files added to their entries; answers how many.
kdbxmill::Result<std::uint32_t, VaultError> attach_files(kdbxmill::Database& db, std::vector<AttachPlan>& attach)
{
    std::uint32_t attached = 0;
    for (AttachPlan& planned : attach) {
        const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(planned.entry_id);
        const std::optional<kdbxmill::EntryMut> entry = uuid ? db.entry_mut(kdbxmill::EntryId{*uuid}) : std::nullopt;
        // The entries before this one are already changed in db by now; the error ends the run
        // before its save.
        if (!entry)
            return kdbxmill::fail(VaultError{VaultError::NotFound{}});
        // One push before the first file gives the entry a single history version, however many
        // files follow.
        const kdbxmill::EntryMut current = entry->push_history().as_mut();
        for (AttachFile& file : planned.files) {
            current.add_attachment(std::move(file.name), kdbxmill::AttachmentData::make_protected(std::move(file.data)));
            ++attached;
        }
        current->times.last_modification = kdbxmill::Times::now(db.clock());
    }
    return attached;
}

std::vector<FileRefused> all_refused(std::vector<FileRefused> converted, std::vector<FileRefused> planned)
{
    // The conversion's refusals come first, then the planner's, in the preview and the report
    // alike.
    converted.insert(converted.end(), std::make_move_iterator(planned.begin()), std::make_move_iterator(planned.end()));
    return converted;
}

}  // namespace

FileImportPreview file_import_preview(FileImportPlan plan)
{
    FileImportPreview preview;
    preview.group_title = plan.converted.group_title;
    for (const AttachPlan& planned : plan.attach) {
        FileAttach attach{planned.entry_id, planned.title, {}};
        // The size comes from the bytes held in the plan; the bytes themselves stay out of the
        // preview.
        for (const AttachFile& file : planned.files)
            attach.files.push_back(FilePlanned{file.name, file.data.size()});
        preview.attach.push_back(std::move(attach));
    }
    preview.new_entries = std::move(plan.new_entries);
    preview.skipped = std::move(plan.skipped);
    preview.held = std::move(plan.held);
    preview.refused = all_refused(std::move(plan.converted.refused), std::move(plan.refused));
    preview.total_bytes = plan.total_bytes;
    return preview;
}

kdbxmill::Result<FileImportPreview, std::string> plan_file_import(const vault::OpenVault& vault,
                                                                  std::span<const ExportItem> items,
                                                                  const ExportArchive& archive)
{
    auto plan = import_export_files(vault.database(), *vault.seams().clock, items, archive);
    if (!plan)
        return kdbxmill::fail(plan.error().message());
    return file_import_preview(std::move(*plan));
}

kdbxmill::Result<FileImportReport, VaultError> run_file_import(vault::OpenVault& vault,
                                                             std::span<const ExportItem> items,
                                                             const ExportArchive& archive)
{
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    kdbxmill::Database& db = session.database();
    const system::Clock& clock = *vault.seams().clock;
    // Planned on the session's own database, so the entry ids in the plan are those attach_files
    // looks up next.
    FileImportPlan plan = TRY(import_export_files(db, clock, items, archive));
    FileImportReport report;
    report.attached = TRY(attach_files(db, plan.attach));
    report.skipped = static_cast<std::uint32_t>(plan.skipped.size());
    report.held = std::move(plan.held);
    std::vector<FileRefused> converted_refused;
    // Without new entries the merge is not run and group_id stays empty; with them plan.converted
    // is moved away, so the refusals must come from the merge's report.
    if (!plan.converted.entries.empty()) {
        vault::CredentialImportReport merged = TRY(merge_imported(db, std::move(plan.converted), clock));
        report.group_id = std::move(merged.group_id);
        for (vault::ImportedEntry& entry : merged.imported)
            report.imported.push_back(FileImported{std::move(entry.id), std::move(entry.title), std::move(entry.kind)});
        converted_refused = std::move(merged.refused);
    } else {
        converted_refused = std::move(plan.converted.refused);
    }
    report.refused = all_refused(std::move(converted_refused), std::move(plan.refused));
    // A run that only skipped, held or refused leaves the file unsaved.
    if (report.attached > 0 || !report.imported.empty())
        TRY(session.save());
    return report;
}

}  // namespace tarnwick::imports
