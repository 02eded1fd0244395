/*
 * Sorts the files of exported items into attachments for existing entries, new entries, skipped
 * files, and held or refused items. The Planner first indexes the database entries by trimmed
 * title; then each item with documents passes the size limits, the duplicate check, the run's byte
 * budget and the reading of its files, in that order, before it is placed. An item that fails a
 * step adds no files to attach and no new entry. Items share the running byte total, so their
 * order decides which fit. The new items are converted together at the end.
 */
#include "import/file_import/file_import_plan.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "import/convert/admission.hpp"
#include "import/convert/convert_items.hpp"
#include "import/convert/import_names.hpp"
#include "import/file_import/export_documents.hpp"
#include "store/digest.hpp"
#include "util/utf8.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::string_view source_name = "1Password";

// The existing entries that bear one title (outside the recycle bin), with what their
// attachments weigh and hash, so that a file is read for comparing only when its size is there.
struct Candidates {
    // entry_ids and attachment_names run in step, one element of each per entry; sizes and digests
    // are pooled over the entries of the title.
    std::vector<std::string> entry_ids;
    std::vector<NameSet> attachment_names;  // by entry
    std::unordered_set<std::uint64_t> sizes;
    std::unordered_set<std::string> digests;
};

template <class Value>
using TitleMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

std::string_view trimmed_title(const ImportItem& item)
{
    return kdbxmill::trim_white_space(item.title);
}

void add_candidate(const kdbxmill::Database& db, const kdbxmill::Entry& entry, Candidates& candidates)
{
    NameSet names;
    for (const auto& [name, id] : entry.attachments) {
        names.insert(name);
        const auto pooled = db.attachments.find(id);
        // An attachment whose bytes are not in the pool still takes its name, but cannot count as
        // a duplicate.
        if (pooled == db.attachments.end())
            continue;
        const std::span<const std::uint8_t> bytes = pooled->second.data.bytes();
        candidates.sizes.insert(bytes.size());
        candidates.digests.insert(store::sha256_hex(bytes));
    }
    candidates.entry_ids.push_back(entry.id.to_string());
    candidates.attachment_names.push_back(std::move(names));
}

// Plans one item at a time into the public plan and new_items, which the caller takes once the
// last item is done; title_counts_ and candidates_ are fixed after construction.
class Planner {
public:
    Planner(const kdbxmill::Database& db, const ExportArchive& archive, std::span<const ExportItem> items)
        : archive_(archive)
    {
        // Items without documents count too: they make a title just as ambiguous. Counting first
        // also lets the next loop hash attachments only of entries whose title the export has.
        for (const ExportItem& item : items)
            ++title_counts_[std::string(trimmed_title(item.item))];
        for (const auto& [id, entry] : db.entries) {
            const std::string_view title = kdbxmill::trim_white_space(entry.get("Title").value_or(""));
            if (!title_counts_.contains(title) || vault::at_or_under_recycle_bin(db, entry.parent))
                continue;
            add_candidate(db, entry, candidates_[std::string(title)]);
        }
    }

    void plan_item(const ExportItem& item);

    FileImportPlan plan;
    // Each element belongs to the plan.new_entries element at the same index.
    std::vector<ImportItem> new_items;

private:
    // Borrows from the exported item, so it must not outlive it; `display` is for texts, `trimmed`
    // for lookups.
    struct Item {
        const ExportItem& exported;
        std::string_view trimmed;
        std::string display;
    };

    void refuse(const Item& item, std::string reason)
    {
        plan.refused.push_back(FileRefused{item.display, "file", std::move(reason)});
    }
    void hold(const Item& item, std::string reason) { plan.held.push_back(FileHeld{item.display, std::move(reason)}); }

    bool admitted(const Item& item);
    bool to_attach(const Item& item, const Candidates* candidates, std::vector<const ExportDocument*>& attach);
    bool within_budget(const Item& item, const std::vector<const ExportDocument*>& attach, std::uint64_t& total);
    void place(const Item& item, const Candidates* candidates, const std::vector<const ExportDocument*>& attach,
               std::vector<kdbxmill::SecretBytes> bytes);

    const ExportArchive& archive_;
    TitleMap<std::size_t> title_counts_;
    TitleMap<Candidates> candidates_;
    bool run_full_ = false;
};

// An over-long value refuses the item; a file above 16 MiB holds it.
bool Planner::admitted(const Item& item)
{
    for (const std::size_t length : collect_value_lengths(item.exported.item)) {
        if (length > max_import_text) {
            refuse(item, fmt::format("a value of {} is {} bytes, more than {}", item.exported.item.title, length,
                                     max_import_text));
            return false;
        }
    }
    for (const ExportDocument& document : item.exported.documents) {
        if (document.size > max_export_file) {
            hold(item, fmt::format("{} is {} bytes, more than 16 MiB", document.name, document.size));
            return false;
        }
    }
    return true;
}

// The documents no entry of the title holds already; false when one could not be read to compare.
bool Planner::to_attach(const Item& item, const Candidates* candidates, std::vector<const ExportDocument*>& attach)
{
    for (const ExportDocument& document : item.exported.documents) {
        // Different sizes mean different bytes: with 100 and 2048 among the sizes, a document of
        // 300 bytes is attached without being read.
        if (candidates == nullptr || !candidates->sizes.contains(document.size)) {
            attach.push_back(&document);
            continue;
        }
        auto bytes = read_export_file(document, archive_);
        if (!bytes) {
            refuse(item, std::move(bytes.error()));
            return false;
        }
        const std::string digest = store::sha256_hex(bytes->span());
        // Only the digest is needed here; the files to attach are read again in plan_item once the
        // budget has let them through.
        bytes->clear();
        if (candidates->digests.contains(digest))
            plan.skipped.push_back(FilePlanned{fmt::format("{}: {}", item.display, document.name), document.size});
        else
            attach.push_back(&document);
    }
    return true;
}

bool Planner::within_budget(const Item& item, const std::vector<const ExportDocument*>& attach, std::uint64_t& total)
{
    total = 0;
    for (const ExportDocument* document : attach)
        total += document->size;
    // Such an item would fit no run, so it is held with its own reason and, being tested first,
    // does not set run_full_.
    if (total > max_file_import_run) {
        hold(item, fmt::format("{} files, {} bytes together, more than 64 MiB in one run", attach.size(), total));
        return false;
    }
    // With 60 MiB planned, an item of 10 MiB is held, and so is a later one of 1 MiB, although it
    // would fit.
    if (run_full_ || plan.total_bytes + total > max_file_import_run) {
        hold(item, "past this run's 64 MiB; run the import again");
        run_full_ = true;
        return false;
    }
    return true;
}

void Planner::plan_item(const ExportItem& exported)
{
    const std::string_view trimmed = trimmed_title(exported.item);
    const Item item{exported, trimmed, trimmed.empty() ? std::string("Untitled") : std::string(trimmed)};
    if (!admitted(item))
        return;
    // An empty title names no entry, even when the database has untitled ones.
    const auto found = trimmed.empty() ? candidates_.end() : candidates_.find(trimmed);
    const Candidates* candidates = found == candidates_.end() ? nullptr : &found->second;
    std::vector<const ExportDocument*> attach;
    // With every file skipped there is nothing to place, and no new entry is made.
    if (!to_attach(item, candidates, attach) || attach.empty())
        return;
    std::uint64_t total = 0;
    if (!within_budget(item, attach, total))
        return;
    std::vector<kdbxmill::SecretBytes> bytes;
    bytes.reserve(attach.size());
    // The files are read before the byte total and the placements change, so a failed read refuses
    // the item without leaving some of its files in the plan.
    for (const ExportDocument* document : attach) {
        auto read = read_export_file(*document, archive_);
        if (!read) {
            refuse(item, std::move(read.error()));
            return;
        }
        bytes.push_back(std::move(*read));
    }
    plan.total_bytes += total;
    place(item, candidates, attach, std::move(bytes));
}

void Planner::place(const Item& item, const Candidates* candidates, const std::vector<const ExportDocument*>& attach,
                    std::vector<kdbxmill::SecretBytes> bytes)
{
    // The constructor counted this very item, so the lookup finds its title and the count is at
    // least 1.
    const std::size_t same_title = title_counts_.find(item.trimmed)->second;
    if (candidates != nullptr && candidates->entry_ids.size() == 1 && same_title == 1) {
        // Each chosen name joins `taken`, so the next file of the same item is named with it in
        // view too.
        NameSet taken = candidates->attachment_names.front();
        AttachPlan planned{candidates->entry_ids.front(), item.display, {}};
        for (std::size_t at = 0; at < attach.size(); ++at) {
            std::string name = unique_attachment_name(taken, attach[at]->name);
            taken.insert(name);
            planned.files.push_back(AttachFile{std::move(name), std::move(bytes[at])});
        }
        plan.attach.push_back(std::move(planned));
        return;
    }
    // Several items win over the entry count as the reason; the last case means two or more
    // entries, since a Candidates record comes into being with its first entry.
    std::string reason = same_title > 1         ? fmt::format("{} items in the export with this title", same_title)
                         : candidates == nullptr ? std::string("no entry with this title")
                                                 : fmt::format("{} entries with this title", candidates->entry_ids.size());
    FileNewEntry entry{item.display, std::move(reason), {}};
    ImportItem copy = clone_import_item(item.exported.item);
    for (std::size_t at = 0; at < attach.size(); ++at) {
        entry.files.push_back(FilePlanned{attach[at]->name, attach[at]->size});
        copy.credentials.push_back({ImportCredential::File{attach[at]->name, std::move(bytes[at])}});
    }
    plan.new_entries.push_back(std::move(entry));
    new_items.push_back(std::move(copy));
}

}  // namespace

kdbxmill::Result<FileImportPlan, vault::VaultError> import_export_files(const kdbxmill::Database& db,
                                                                      const system::Clock& clock,
                                                                      std::span<const ExportItem> items,
                                                                      const ExportArchive& archive)
{
    Planner planner(db, archive, items);
    for (const ExportItem& item : items) {
        if (!item.documents.empty())
            planner.plan_item(item);
    }
    ImportBatch batch{std::string(source_name), {}};
    batch.vaults.push_back(ImportVault{"", {}, std::move(planner.new_items)});
    // Conversion runs even with no new items, and its failure drops the whole plan.
    planner.plan.converted = TRY(convert_import_items(db, std::move(batch), clock));
    return std::move(planner.plan);
}

}  // namespace tarnwick::imports
