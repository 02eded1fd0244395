/*
 * Checks finding and removing attachments on a vault that is really written to disk and opened
 * again. The fixture stores one plain and one protected attachment on the first entry, then opens
 * the vault the tests work on. Lookups read the open database; removals go through a helper that
 * moves the test clock first, and their outcome is read back from the file. Refused removals must
 * leave both the database in memory and the file unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/edit/attachments.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::AttachmentData;
using kdbxmill::Database;
using kdbxmill::Result;

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string upper(std::string text)
{
    // Takes unsigned char because toupper is undefined for negative char values.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class AttachmentsTest : public ::testing::Test {
protected:
    // The attachments have to be written before the vault is opened, since the vault only sees
    // what the file held at that moment.
    AttachmentsTest()
    {
        // The file holds an entry with a plain and a protected attachment.
        Database db = disk.reopened();
        entry = testing::first_entry(db);
        const kdbxmill::EntryMut handle(db, entry);
        handle.add_attachment("notes.txt", AttachmentData::make_plain(bytes("plain bytes")));
        handle.add_attachment("key.pem", AttachmentData::make_protected(kdbxmill::SecretBytes(bytes("secret bytes"))));
        testing::write_database(disk.database(), db);
        vault.emplace(disk.open());
        id = entry.to_string();
    }

    Result<void, VaultError> remove(std::string_view id_text, std::string_view name)
    {
        // Moves time on so that the removal gets a modification time later than what the fixture
        // wrote.
        disk.clock.advance(std::chrono::seconds(1));
        return remove_attachment_locked(*vault, id_text, name);
    }

    // Declared first and so destroyed last, after the vault opened from it.
    testing::VaultOnDisk disk;
    kdbxmill::EntryId entry{};
    // Optional because it can only be opened once the constructor body has written the file, and
    // so a test can reopen it with other file operations.
    std::optional<OpenVault> vault;
    std::string id;
};

TEST_F(AttachmentsTest, FindGivesTheBytesOfEitherKindForAnyFormOfTheId)
{
    const std::string plain_digits = [&] {
        std::string text = id;
        std::erase(text, '-');
        return text;
    }();
    // Upper case, no hyphens, braces and the urn:uuid: prefix must all lead to the same entry.
    for (const std::string& form : {id, upper(id), plain_digits, "{" + id + "}", "urn:uuid:" + id}) {
        SCOPED_TRACE(form);
        const auto plain = find_attachment(vault->database(), form, "notes.txt");
        ASSERT_TRUE(plain) << plain.error().message();
        EXPECT_EQ(plain->view(), "plain bytes");
    }
    const auto secret = find_attachment(vault->database(), id, "key.pem");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->view(), "secret bytes");
}

TEST_F(AttachmentsTest, FindRefusesWhatDoesNotExist)
{
    struct Case {
        std::string id;
        std::string name;
        std::string message;
    };
    // A malformed id and a well-formed unknown one give the same message. Names are compared with
    // case, so Notes.txt does not find notes.txt.
    const std::vector<Case> cases = {
        {"not a uuid", "notes.txt", "not found"},
        {kdbxmill::EntryId::new_v4().to_string(), "notes.txt", "not found"},
        {id, "Notes.txt", "entry has no field Notes.txt"},
        {id, "", "entry has no field "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.name);
        const auto found = find_attachment(vault->database(), c.id, c.name);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message(), c.message);
    }
}

TEST_F(AttachmentsTest, RemovalKeepsTheAttachmentInTheNewHistoryVersion)
{
    ASSERT_TRUE(remove(id, "key.pem"));
    // Read from disk, so the checks cover what was saved and not just the state in memory.
    const Database db = disk.reopened();
    const kdbxmill::Entry& saved = db.entries.at(entry);
    EXPECT_FALSE(saved.attachments.contains("key.pem"));
    EXPECT_TRUE(saved.attachments.contains("notes.txt"));
    EXPECT_EQ(saved.times.last_modification, disk.clock.now().whole_seconds());
    ASSERT_TRUE(saved.history);
    ASSERT_EQ(saved.history->size(), 1u);
    const kdbxmill::Entry& archived = saved.history->front();
    ASSERT_TRUE(archived.attachments.contains("key.pem"));
    // An entry maps names to ids, and the bytes lie in a table of the whole database. Removal must
    // therefore keep the record there while a history version still refers to it.
    const kdbxmill::Attachment& kept = db.attachments.at(archived.attachments.at("key.pem"));
    EXPECT_TRUE(kept.data.is_protected());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data.bytes().data()), kept.data.bytes().size()),
              "secret bytes");
}

TEST_F(AttachmentsTest, RefusedRemovalsWriteNothingAndLeaveTheVaultAsItWas)
{
    testing::FaultPlan plan;
    // Lets the vault open normally but fails writes to the temporary file, as a full disk would;
    // ENOSPC is error 28 in the message below.
    plan.fail(system::FileOp::Write, ".tmp", ENOSPC);
    vault.emplace(disk.open(plan.ops()));
    const Database before = vault->database().clone_deep();
    const std::string file = testing::read_text(disk.database());
    struct Case {
        std::string id;
        std::string name;
        std::string message;
    };
    // The first two are refused before anything is written: an opening brace without its partner
    // is no id, and the name is unknown. Only the third makes the edit and then fails in the save,
    // so it alone needs the edit undone.
    const std::vector<Case> cases = {
        {"{" + id, "notes.txt", "not found"},
        {id, "absent.bin", "entry has no field absent.bin"},
        {id, "notes.txt", "No space left on device (os error 28)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto removed = remove(c.id, c.name);
        ASSERT_FALSE(removed);
        // Only the start is compared, leaving room for detail after the system's error text.
        EXPECT_TRUE(removed.error().message().starts_with(c.message)) << removed.error().message();
        EXPECT_TRUE(vault->database() == before);
        EXPECT_EQ(testing::read_text(disk.database()), file);
    }
}

}  // namespace
}  // namespace tarnwick::vault
