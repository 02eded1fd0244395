// The page's records read from what the back end's own commands answered (the replies that
// page_replies writes from a real database), so that a field the page reads in another shape than
// the back end writes it fails here and not in a user's window.
#include "logic/entry_rows.hpp"
#include "logic/records.hpp"
#include "screens/credential_import/credential_records.hpp"
#include "screens/file_import/file_import_records.hpp"
#include "screens/import/import_report.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace tarnwick::ui {
namespace {

// Reads the file once, on first use, and keeps the result for the whole run. A file that cannot be
// opened or parsed becomes an empty object, so the tests fail with a message about the missing
// reply instead of stopping here.
const Json& replies()
{
    static const Json all = [] {
        std::ifstream in(TARNWICK_PAGE_REPLIES, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = Json::parse(text.str());
        return parsed ? *parsed : Json::object();
    }();
    return all;
}

// Returns a reference in both cases, so the null for an unknown name has to be static to outlive
// the call. A missing reply and a reply of null look the same here; read tells them apart.
const Json& reply(std::string_view name)
{
    static const Json none;
    const Json* found = replies().find(name);
    return found ? *found : none;
}

// The ids are taken from the same set of replies as the records, so the tests can compare them
// without fixed values. An unknown name gives an empty string, which then differs from a real id
// in the comparison.
std::string id_of(std::string_view name)
{
    const Json* value = reply("ids").find(name);
    return value && value->is_string() ? value->as_string() : std::string();
}

template <class T>
Outcome<T> read(std::string_view name)
{
    // Checked before decoding because null is a valid answer for the optional records. Without it,
    // a missing "sync_status" would decode as an empty optional and pass.
    if (!replies().find(name))
        return Failure{"no reply " + std::string(name)};
    return decode_as<T>(reply(name));
}

// The failure of decoding a reply as T, empty when it decodes.
template <class T>
std::string failure(std::string_view name)
{
    auto r = read<T>(name);
    return r ? std::string() : r.error();
}

// Each row pairs a reply with the decoder for its type; std::function hides the different types so
// that they fit in one table. A new command's reply is covered by adding one row. Comparing with
// an empty string makes a failing row print the decoder's own message.
TEST(BackEndReplies, EveryRecordKindTheBackEndWritesDecodes)
{
    const std::pair<std::string_view, std::function<std::string(std::string_view)>> cases[] = {
        {"vault_status_locked", failure<VaultStatus>},
        {"vault_status_open", failure<VaultStatus>},
        {"vault_open", failure<Opened>},
        {"tree", failure<GroupNode>},
        {"entries_root", failure<std::vector<EntrySummary>>},
        {"entries_mail", failure<std::vector<EntrySummary>>},
        {"search_bank", failure<std::vector<EntrySummary>>},
        {"entry_bank", failure<EntryView>},
        {"entry_mail", failure<EntryView>},
        {"entry_history_bank", failure<std::vector<EntryView>>},
        {"secret_bank_password", failure<std::string>},
        {"totp_bank", failure<OtpView>},
        {"recent_databases", failure<std::vector<DatabaseEntry>>},
        {"config_get", failure<Config>},
        {"unlock_state", failure<UnlockState>},
        {"sync_status", failure<std::optional<SyncStatus>>},
        {"import_daemon_plan", failure<std::optional<ImportPlan>>},
        {"import_files_pick", failure<FileImportPreview>},
        {"import_files_apply", failure<FileImportReport>},
        {"credential_import_apply", failure<CredentialImportReport>},
        {"import_daemon_apply", failure<ImportReport>},
    };
    // Stops with one clear message when the file is missing or empty, instead of one failure for
    // each row below.
    ASSERT_TRUE(replies().is_object() && replies().find("ids")) << "no replies in " << TARNWICK_PAGE_REPLIES;
    for (const auto& [name, decode] : cases)
        EXPECT_EQ(decode(name), "") << name;
}

// The entry list has its own reader that works on the reply's text, beside the general decoder
// that works on parsed JSON. Both have to give the same summaries in the same order, or the list
// would show something other than the records.
TEST(BackEndReplies, TheEntryListsRowsReadFromTheReplysTextAsTheRecords)
{
    std::size_t read_rows = 0;
    for (const char* name : {"entries_root", "entries_mail", "search_bank"}) {
        auto want = read<std::vector<EntrySummary>>(name);
        ASSERT_TRUE(want) << name << ": " << want.error();
        // The text is the parsed reply written out again, so the reader sees the serializer's
        // spacing and not the file's.
        auto rows = EntryRows::read(reply(name).dump());
        ASSERT_TRUE(rows) << name << ": " << rows.error();
        // Has to stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(rows->size(), want->size()) << name;
        for (std::size_t i = 0; i < rows->size(); ++i)
            EXPECT_EQ(rows->summary(i), (*want)[i]) << name << " row " << i;
        read_rows += rows->size();
    }
    // Three empty lists would agree with each other, so at least one row must have been compared.
    EXPECT_GT(read_rows, 0u);
}

// The attachment sits inside the entry's record, so an attachment id of an unexpected type would
// fail the read of the whole entry. The size and the history count are fixed by the database the
// replies were made from.
TEST(BackEndReplies, AnEntryWithAnAttachmentReadsItsNumberedId)
{
    auto bank = read<EntryView>("entry_bank");
    ASSERT_TRUE(bank) << bank.error();
    // ASSERT, because the next lines index the first attachment.
    ASSERT_EQ(bank->attachments.size(), 1u);
    EXPECT_EQ(bank->attachments[0].name, "scan.pdf");
    EXPECT_EQ(bank->attachments[0].size, 1536u);
    EXPECT_EQ(bank->id, id_of("bank"));
    EXPECT_EQ(bank->history_count, 2u);
    EXPECT_TRUE(bank->has_totp);
}

TEST(BackEndReplies, TheTreeAndTheStatusNameTheOpenedDatabase)
{
    auto tree = read<GroupNode>("tree");
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->id, id_of("root"));
    EXPECT_EQ(tree->name, "Family");
    // Looks the bin up in the tree by its id, so the tree has to mark the group as a recycle bin
    // and not just contain it.
    EXPECT_TRUE(under_bin(*tree, id_of("bin")));
    ASSERT_NE(find_group(*tree, id_of("mail")), nullptr);
    auto open = read<VaultStatus>("vault_status_open");
    ASSERT_TRUE(open) << open.error();
    EXPECT_TRUE(open->open);
    EXPECT_EQ(open->path, id_of("path"));
    EXPECT_TRUE(open->recycle_bin);
    // The locked reply is read as the same type as the open one, so the record has to decode in
    // both states.
    auto locked = read<VaultStatus>("vault_status_locked");
    ASSERT_TRUE(locked) << locked.error();
    EXPECT_FALSE(locked->open);
}

TEST(BackEndReplies, TheImportsReadAsThePageShowsThem)
{
    auto plan = read<std::optional<ImportPlan>>("import_daemon_plan");
    // Two things can go wrong: the read fails, or it succeeds with null. The message tells which,
    // and error() is asked for only in the first case.
    ASSERT_TRUE(plan && *plan) << (plan ? "null" : plan.error());
    ASSERT_EQ((*plan)->databases.size(), 2u);
    EXPECT_EQ((*plan)->existing, std::vector<std::string>{id_of("path")});
    // One database without a key file and one with, so both shapes of the optional field are read.
    EXPECT_FALSE((*plan)->databases[0].key_file.has_value());
    EXPECT_TRUE((*plan)->databases[1].key_file.has_value());
    EXPECT_TRUE((*plan)->unit_present);

    auto preview = read<FileImportPreview>("import_files_pick");
    ASSERT_TRUE(preview) << preview.error();
    ASSERT_EQ(preview->attach.size(), 1u);
    EXPECT_EQ(preview->attach[0].entry_id, id_of("bank"));
    ASSERT_EQ(preview->new_entries.size(), 1u);
    EXPECT_EQ(preview->new_entries[0].title, "Passport");
    // Checks the page's own rule on a real preview: one file to attach and one new entry are
    // enough to save.
    EXPECT_TRUE(can_save(*preview));
    auto report = read<FileImportReport>("import_files_apply");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->attached, 1u);
    ASSERT_EQ(report->imported.size(), 1u);
    // The id of the group is made when the import runs, so the test asks only that there is one.
    EXPECT_FALSE(report->group_id.empty());

    auto handed = read<CredentialImportReport>("credential_import_apply");
    ASSERT_TRUE(handed) << handed.error();
    ASSERT_EQ(handed->imported.size(), 1u);
    EXPECT_EQ(handed->imported[0].kind, "login");

    auto taken = read<ImportReport>("import_daemon_apply");
    ASSERT_TRUE(taken) << taken.error();
    ASSERT_EQ(taken->imported.size(), 1u);
    // Compares the end of the path, since the folder depends on where the replies were written.
    EXPECT_TRUE(taken->imported[0].ends_with("/work.kdbx"));
    EXPECT_FALSE(taken->unit_error.has_value());
}

}  // namespace
}  // namespace tarnwick::ui
