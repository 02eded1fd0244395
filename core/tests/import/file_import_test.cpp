/*
 * Imports the files of an export into a vault on disk and checks both the plan and the saved
 * result. Tests collect items with add_item; preview() then writes the archive, opens the vault
 * and only plans, while apply() writes the archive again and carries the import out on a vault the
 * test has opened. What was saved is read back with reopened(). The items, the file list and the
 * clock are shared by the helpers, so items must be added before the call that is to see them.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/archive/export_archive.hpp"
#include "import/export/export_reader.hpp"
#include "import/file_import/export_documents.hpp"
#include "import/file_import/file_import_run.hpp"
#include "support/entry_fixture.hpp"
#include "support/export_fixture.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/edit/recycle_bin.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::imports {
namespace {

using kdbxmill::Database;
using nlohmann::json;
using testing::ExportFile;

constexpr std::uint64_t MiB = 1024 * 1024;

// A file of this many bytes, not all alike (so that no two test files hash the same by accident).
std::string bytes_of_size(std::uint64_t size, char seed)
{
    std::string bytes(size, seed);
    // Only the first byte of each 4096-byte block is replaced, by the block's number modulo 256:
    // byte 4096 becomes 1, byte 1048576 becomes 0 again. The rest stays the seed, so two files of
    // one size differ as long as their seeds do.
    for (std::uint64_t i = 0; i < size; i += 4096)
        bytes[i] = static_cast<char>(i / 4096);
    return bytes;
}

class FileImportTest : public testing::VaultOnDisk, public ::testing::Test {
protected:
    // An item titled so, whose files are given; `declared` overrides their declared sizes.
    void add_item(std::string_view title, std::vector<ExportFile> item_files, std::vector<std::uint64_t> declared = {})
    {
        // Declared sizes let a test claim many megabytes while the archive holds one byte. The
        // list may be shorter than the files, which leaves the later sizes alone, but not longer,
        // since json would grow the array by an extra field.
        json item = testing::export_item(title, item_files);
        item["uuid"] = "item-" + std::to_string(items.size());
        json& fields = item["details"]["sections"][0]["fields"];
        for (std::size_t at = 0; at < declared.size(); ++at)
            fields[at]["value"]["file"]["decryptedSize"] = declared[at];
        // The fields reference points into item, so the sizes must be set before the item is moved
        // away.
        items.push_back(std::move(item));
        files.insert(files.end(), item_files.begin(), item_files.end());
    }

    void write()
    {
        testing::write_export(archive_path(), items, files);
    }
    std::filesystem::path archive_path() const { return dir / "export.1pux"; }

    std::vector<ExportItem> read_items(const ExportArchive& archive)
    {
        // Only the item data is read here. The documents' bytes are fetched later from the same
        // archive, so the caller keeps it open until the plan or the run is done.
        auto data = read_export_member(archive, "export.data", 64 * MiB);
        EXPECT_TRUE(data.has_value());
        auto read = read_1pux_export(data->span());
        EXPECT_TRUE(read.has_value());
        return std::move(*read);
    }

    // The vault opened here is closed again on return, and nothing is saved. Planning does read
    // the documents, so a size that differs from the declared one already shows in the preview.
    FileImportPreview preview()
    {
        write();
        auto archive = open_export_archive(archive_path());
        EXPECT_TRUE(archive.has_value()) << archive.error();
        vault::OpenVault opened = open();
        auto previewed = plan_file_import(opened, read_items(*archive), *archive);
        EXPECT_TRUE(previewed.has_value()) << previewed.error();
        return std::move(*previewed);
    }

    // The caller passes the vault in, so a test can change the file on disk between opening and
    // applying.
    FileImportReport apply(vault::OpenVault& opened)
    {
        clock.advance(std::chrono::seconds(1));  // the save's backup gets a name of its own
        write();
        auto archive = open_export_archive(archive_path());
        EXPECT_TRUE(archive.has_value()) << archive.error();
        auto report = run_file_import(opened, read_items(*archive), *archive);
        EXPECT_TRUE(report.has_value()) << report.error().message();
        return std::move(*report);
    }

    // Entries titled so in the group "Work" (beside the one titled "First"), with attachments.
    void add_entries(std::string_view title, int count, std::vector<std::pair<std::string, std::string>> attachments = {},
                     std::optional<kdbxmill::GroupId> group = std::nullopt)
    {
        // This opens the vault for itself and saves before returning. Tests that need the new
        // entries open their own vault afterwards.
        vault::OpenVault opened = open();
        // Each save keeps the file before it as a backup named by the time: the clock moves on.
        clock.advance(std::chrono::seconds(1));
        const auto changed = vault::with_change(opened, [&](Database& db) {
            for (int i = 0; i < count; ++i) {
                const kdbxmill::EntryMut entry =
                    testing::add_entry(db, group.value_or(testing::work_group(db)), {{"Title", title}});
                // The attachment is built anew for each entry, so all of them hold the same bytes
                // under the same names.
                for (const auto& [name, data] : attachments)
                    entry.add_attachment(name, kdbxmill::AttachmentData::make_protected(kdbxmill::SecretBytes(data)));
            }
            return kdbxmill::Result<void, vault::VaultError>{};
        });
        ASSERT_TRUE(changed.has_value()) << changed.error().message();
    }

    // Both lists grow with add_item and are not cleared by preview or apply, so a test that calls
    // both offers the same export twice.
    json items = json::array();
    std::vector<ExportFile> files;
};

TEST_F(FileImportTest, FilesOfAnItemNamingOneEntryAreAttachedToIt)
{
    // The blanks around the title are trimmed before it is compared with the entry's. The second
    // a.txt collides with the first one of the same item, not with anything in the vault.
    add_item("  First ", {{"d1", "scan.pdf", "PDF bytes"}, {"d2", "a.txt", "one"}, {"d3", "a.txt", "two"}});
    // This scan.pdf belongs to another entry, so it must not cause a number on the new scan.pdf.
    add_entries("Other", 1, {{"scan.pdf", "other"}});
    const FileImportPreview previewed = preview();
    ASSERT_EQ(previewed.attach.size(), 1u);
    EXPECT_EQ(previewed.attach[0].title, "First");
    EXPECT_EQ(previewed.attach[0].files, (std::vector<FilePlanned>{{"scan.pdf", 9}, {"a.txt", 3}, {"a (2).txt", 3}}));
    EXPECT_TRUE(previewed.new_entries.empty());
    EXPECT_EQ(previewed.total_bytes, 15u);
    EXPECT_EQ(previewed.group_title, "Imported from 1Password 2025-03-01");

    vault::OpenVault opened = open();
    // The hour sets the import's time clearly apart from the entry's earlier one and leaves the
    // day in the group's title as it is.
    clock.advance(std::chrono::hours(1));
    const FileImportReport report = apply(opened);
    const kdbxmill::Timestamp applied = clock.now().whole_seconds();
    EXPECT_EQ(report.attached, 3u);
    // Nothing became a new entry, so no group was made and its id stays empty.
    EXPECT_EQ(report.group_id, "");
    EXPECT_TRUE(report.imported.empty());
    const Database saved = reopened();
    const kdbxmill::Entry& entry = *saved.entry(testing::first_entry(saved)).value();
    EXPECT_EQ(entry.attachments.size(), 3u);
    EXPECT_TRUE(entry.attachments.contains("a (2).txt"));
    // Three files went in with one change, so there is one history version, and it shows the entry
    // before any of them.
    ASSERT_EQ(entry.history->size(), 1u);
    EXPECT_TRUE(entry.history->front().attachments.empty());
    EXPECT_EQ(entry.times.last_modification, applied);
    EXPECT_EQ(saved.root_group()->groups.size(), 1u);  // no import group
}

TEST_F(FileImportTest, TakenNamesAreNumbered)
{
    // The held files have the same names but other bytes; with equal bytes the new ones would be
    // skipped instead of numbered.
    add_entries("Docs", 1, {{"scan.pdf", "old"}, {".profile", "old profile"}});
    add_item("Docs", {{"d1", "scan.pdf", "new scan"}, {"d2", ".profile", "new profile"}});
    const FileImportPreview previewed = preview();
    ASSERT_EQ(previewed.attach.size(), 1u);
    // The number goes before the extension. A leading dot starts no extension, so .profile gets it
    // at the end.
    EXPECT_EQ(previewed.attach[0].files, (std::vector<FilePlanned>{{"scan (2).pdf", 8}, {".profile (2)", 11}}));
}

TEST_F(FileImportTest, ItemsThatNameNoSingleEntryBecomeNewEntries)
{
    add_entries("Triple", 3);
    add_entries("Binned", 1, {}, std::nullopt);
    {
        vault::OpenVault opened = open();
        clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(vault::with_change(opened, [&](Database& db) {
            const kdbxmill::GroupId bin = vault::ensure_recycle_bin(db, clock);
            // A group inside the bin checks that the search leaves out everything below the bin,
            // not only the entries lying directly in it.
            const kdbxmill::GroupId inner = kdbxmill::GroupMut(db, bin).add_group().id();
            testing::add_entry(db, inner, {{"Title", "Deep binned"}});
            // add_entries returns no ids, so the entry is found again by its title.
            for (const auto& [id, entry] : db.entries) {
                if (entry.get("Title") == "Binned")
                    MUST(db.move_entry_unchecked(id, bin));
            }
            return kdbxmill::Result<void, vault::VaultError>{};
        }));
    }
    // The vault has just one entry titled First, but two items claim it, so neither is attached
    // and they become two separate entries. The lower-case "first" matches neither of them nor the
    // entry, since titles are compared with their case. The blank title becomes Untitled only as a
    // name for the new entry.
    add_item("First", {{"d1", "1.txt", "1"}});
    add_item("First", {{"d2", "2.txt", "2"}});
    add_item("Triple", {{"d3", "3.txt", "3"}});
    add_item("Binned", {{"d4", "4.txt", "4"}});
    add_item("Deep binned", {{"d5", "5.txt", "5"}});
    add_item("first", {{"d6", "6.txt", "6"}});
    add_item("  ", {{"d7", "7.txt", "7"}});
    const FileImportPreview previewed = preview();
    EXPECT_TRUE(previewed.attach.empty());
    EXPECT_EQ(previewed.new_entries, (std::vector<FileNewEntry>{
                                         {"First", "2 items in the export with this title", {{"1.txt", 1}}},
                                         {"First", "2 items in the export with this title", {{"2.txt", 1}}},
                                         {"Triple", "3 entries with this title", {{"3.txt", 1}}},
                                         {"Binned", "no entry with this title", {{"4.txt", 1}}},
                                         {"Deep binned", "no entry with this title", {{"5.txt", 1}}},
                                         {"first", "no entry with this title", {{"6.txt", 1}}},
                                         {"Untitled", "no entry with this title", {{"7.txt", 1}}},
                                     }));

    vault::OpenVault opened = open();
    const FileImportReport report = apply(opened);
    EXPECT_EQ(report.attached, 0u);
    // The report keeps the order of the export: index 6 is the item with the blank title, index 0
    // the first of the two named First.
    ASSERT_EQ(report.imported.size(), 7u);
    EXPECT_EQ(report.imported[6].title, "Untitled");
    const Database saved = reopened();
    const kdbxmill::Group& group = *saved.group(kdbxmill::GroupId{*kdbxmill::Uuid::parse(report.group_id)}).value();
    EXPECT_EQ(group.name, "Imported from 1Password 2025-03-01");
    EXPECT_EQ(group.entries.size(), 7u);
    const kdbxmill::Entry& first = *saved.entry(kdbxmill::EntryId{*kdbxmill::Uuid::parse(report.imported[0].id)}).value();
    EXPECT_EQ(first.get("Title"), "First");
    EXPECT_TRUE(first.attachments.contains("1.txt"));
}

TEST_F(FileImportTest, FilesAnEntryOfTheTitleHoldsAreSkipped)
{
    // All three entries hold the bytes, and the title stays ambiguous. The skip needs no single
    // match, only some entry of that title with the same content.
    add_entries("Triple", 3, {{"old.pdf", "same bytes"}});
    add_item("First", {{"d0", "x.txt", "x"}});
    // Both files are 10 bytes long and only their content differs, so neither the size nor the
    // name can decide what is skipped. The file that is left still goes into a new entry.
    add_item("Triple", {{"d1", "renamed.pdf", "same bytes"}, {"d2", "new.pdf", "diff bytes"}});
    const FileImportPreview previewed = preview();
    EXPECT_EQ(previewed.skipped, (std::vector<FilePlanned>{{"Triple: renamed.pdf", 10}}));
    ASSERT_EQ(previewed.new_entries.size(), 1u);
    EXPECT_EQ(previewed.new_entries[0].files, (std::vector<FilePlanned>{{"new.pdf", 10}}));
}

TEST_F(FileImportTest, AnExportWhoseFilesAreAllThereWritesNothing)
{
    add_entries("Docs", 1, {{"a.txt", "alpha"}});
    add_item("Docs", {{"d1", "a copy.txt", "alpha"}});
    vault::OpenVault opened = open();
    // The text is taken before the run; finding it unchanged afterwards shows that no save took
    // place.
    const std::string file = testing::read_text(database());
    const FileImportReport report = apply(opened);
    EXPECT_EQ(report, (FileImportReport{.attached = 0, .group_id = "", .imported = {}, .skipped = 1, .held = {}, .refused = {}}));
    EXPECT_EQ(testing::read_text(database()), file);
}

TEST_F(FileImportTest, ADocumentThatCannotBeReadRefusesItsWholeItem)
{
    // fine.txt could be read, yet it is not imported either: one unreadable document refuses all
    // files of its item.
    add_item("Missing", {{"d1", "fine.txt", "ok"}, {"nowhere", "lost.txt", "x"}});
    add_item("No id", {{"", "anon.txt", "x"}});
    add_item("Twice", {{"dup", "twice.txt", "x"}});
    add_item("Wrong size", {{"d9", "size.txt", "12345"}}, {4});
    write();
    // The missing document's member is taken out, the doubled one written twice.
    std::vector<testing::ZipMember> members = {{"export.data", testing::export_data(items)}};
    // A member's name is the document id, two underscores and the file name, all under files/. The
    // item without an id does get a member this way, and it is refused all the same.
    for (const ExportFile& file : files) {
        if (file.document_id != "nowhere")
            members.push_back({"files/" + file.document_id + "__" + file.file_name, file.bytes});
    }
    // With a second member for the id dup it is unclear which bytes belong to the item, so neither
    // is taken.
    members.push_back({"files/dup__copy.txt", "x"});
    testing::write_zip(archive_path(), members);
    auto archive = open_export_archive(archive_path());
    ASSERT_TRUE(archive.has_value());
    vault::OpenVault opened = open();
    auto previewed = plan_file_import(opened, read_items(*archive), *archive);
    ASSERT_TRUE(previewed.has_value());
    // Missing, without id and doubled share one text in the preview, although read_export_document
    // tells them apart. Only the wrong size has a text of its own.
    EXPECT_EQ(previewed->refused, (std::vector<FileRefused>{
                                      {"Missing", "file", "lost.txt is not in the export's files"},
                                      {"No id", "file", "anon.txt is not in the export's files"},
                                      {"Twice", "file", "twice.txt is not in the export's files"},
                                      {"Wrong size", "file", "size.txt read 5 bytes, not 4"},
                                  }));
    EXPECT_TRUE(previewed->new_entries.empty());
    EXPECT_EQ(previewed->total_bytes, 0u);
}

TEST_F(FileImportTest, AnIdThatBeginsAnothersDoesNotTakeItsBytes)
{
    add_item("Short id", {{"ab", "short.txt", "short"}});
    add_item("Long id", {{"abc", "long.txt", "long"}});
    write();
    // The member for abc stands first, so a search that took the first name beginning with "ab"
    // would return the wrong bytes.
    std::vector<testing::ZipMember> members = {{"export.data", testing::export_data(items)},
                                               {"files/abc__long.txt", "long"},
                                               {"files/ab__short.txt", "short"},
                                               {"files/legacy", "bare"}};
    testing::write_zip(archive_path(), members);
    auto archive = open_export_archive(archive_path());
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(read_export_document(*archive, "ab", 100)->view(), "short");
    EXPECT_EQ(read_export_document(*archive, "abc", 100)->view(), "long");
    EXPECT_EQ(read_export_document(*archive, "leg", 100)->view(), "bare");  // only a bare prefix matches
    // No member begins with a__, so the bare prefix is tried. It fits both abc__long.txt and
    // ab__short.txt, and two matches are an error, not a choice.
    EXPECT_EQ(read_export_document(*archive, "a", 100).error(), "two members for document a");
    EXPECT_EQ(read_export_document(*archive, "zz", 100).error(), "no member for document zz");
    EXPECT_EQ(read_export_document(*archive, "", 100).error(), "a file without a document id");
}

TEST_F(FileImportTest, AnOverLongValueRefusesTheItemAndItStillCountsForItsTitle)
{
    add_item("Same", {{"d1", "1.txt", "1"}});
    // One byte above the 65536 a value may have. items.back() is the item just added, so this must
    // stand before the next add_item.
    items.back()["details"]["notesPlain"] = std::string(65'537, 'n');
    add_item("Same", {{"d2", "2.txt", "2"}});
    // The vault holds exactly one entry of this title. If the refused item no longer counted, the
    // second one would be attached here instead of becoming a new entry.
    add_entries("Same", 1);
    const FileImportPreview previewed = preview();
    EXPECT_EQ(previewed.refused, (std::vector<FileRefused>{{"Same", "file", "a value of Same is 65537 bytes, more than 65536"}}));
    EXPECT_EQ(previewed.new_entries, (std::vector<FileNewEntry>{{"Same", "2 items in the export with this title", {{"2.txt", 1}}}}));
}

TEST_F(FileImportTest, AFileOf16MiBPassesAndOneByteMoreHoldsItsItem)
{
    add_item("Exact", {{"d1", "exact.bin", bytes_of_size(16 * MiB, 'e')}});
    // The oversized file is judged by its declared size before it is read; once read, its single
    // byte would make it a size mismatch and so a refusal. The small file beside it is held as
    // well, because an item is not split.
    add_item("Over", {{"d2", "small.txt", "s"}, {"d3", "over.bin", "o"}}, {1, 16 * MiB + 1});
    const FileImportPreview previewed = preview();
    ASSERT_EQ(previewed.new_entries.size(), 1u);
    EXPECT_EQ(previewed.new_entries[0].files, (std::vector<FilePlanned>{{"exact.bin", 16 * MiB}}));
    EXPECT_EQ(previewed.held, (std::vector<FileHeld>{{"Over", "over.bin is 16777217 bytes, more than 16 MiB"}}));
}

TEST_F(FileImportTest, OneRunReadsAtMost64MiB)
{
    // 16 + 16 + 8 MiB make 40. Thirty would bring that to 70 and is held. Ten would fit at 50 but
    // is held too: after the first item that does not fit, the later ones wait for the next run.
    add_item("Forty", {{"a1", "a1.bin", bytes_of_size(16 * MiB, 'a')}, {"a2", "a2.bin", bytes_of_size(16 * MiB, 'b')},
                       {"a3", "a3.bin", bytes_of_size(8 * MiB, 'c')}});
    // These sizes are only declared. Held items are not read, so the one-byte members cause no
    // mismatch.
    add_item("Thirty", {{"b1", "b1.bin", "x"}, {"b2", "b2.bin", "x"}}, {15 * MiB, 15 * MiB});
    add_item("Ten", {{"c1", "c1.bin", "x"}}, {10 * MiB});
    const FileImportPreview previewed = preview();
    ASSERT_EQ(previewed.new_entries.size(), 1u);
    EXPECT_EQ(previewed.new_entries[0].title, "Forty");
    EXPECT_EQ(previewed.total_bytes, 40 * MiB);
    EXPECT_EQ(previewed.held, (std::vector<FileHeld>{{"Thirty", "past this run's 64 MiB; run the import again"},
                                                     {"Ten", "past this run's 64 MiB; run the import again"}}));
}

TEST_F(FileImportTest, AnItemAbove64MiBIsHeldAloneAndTheRunGoesOn)
{
    // Five times 14 MiB is 70 MiB, or 73400320 bytes, with each file below the limit of 16 MiB for
    // one. No later run could take this item either, so it gets its own text and does not hold
    // back Ten.
    add_item("Seventy", {{"s1", "1", "x"}, {"s2", "2", "x"}, {"s3", "3", "x"}, {"s4", "4", "x"}, {"s5", "5", "x"}},
             {14 * MiB, 14 * MiB, 14 * MiB, 14 * MiB, 14 * MiB});
    add_item("Ten", {{"t1", "t.bin", bytes_of_size(10 * MiB, 't')}});
    const FileImportPreview previewed = preview();
    EXPECT_EQ(previewed.held, (std::vector<FileHeld>{
                                  {"Seventy", "5 files, 73400320 bytes together, more than 64 MiB in one run"}}));
    ASSERT_EQ(previewed.new_entries.size(), 1u);
    EXPECT_EQ(previewed.new_entries[0].title, "Ten");
}

TEST_F(FileImportTest, TheApplyPlansAgainstTheFileAsItIsNow)
{
    // At this point no entry has the title, so the preview plans a new one.
    add_item("Later", {{"d1", "l.txt", "later"}});
    EXPECT_EQ(preview().new_entries.size(), 1u);
    // The vault must be opened before the file is replaced, so that what it holds in memory is out
    // of date when the import runs.
    vault::OpenVault opened = open();
    Database elsewhere = testing::small_database("Later", clock);
    testing::write_database(database(), elsewhere);
    const FileImportReport report = apply(opened);
    // The replaced file has an entry titled Later, and the import attaches to it. Neither the
    // earlier preview nor the state at opening decides the outcome.
    EXPECT_EQ(report.attached, 1u);
    EXPECT_TRUE(report.imported.empty());
    const Database saved = reopened();
    EXPECT_TRUE(saved.entry(testing::first_entry(saved)).value()->attachments.contains("l.txt"));
}

}  // namespace
}  // namespace tarnwick::imports
