// Two computers kept in step through one WebDAV server, end to end: each has its own directory,
// database, sync state and open vault; the server is Apache mod_dav over HTTPS; the files they end
// with are opened by keepassxc-cli as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <set>

#include "support/apache_server.hpp"
#include "support/sync_computer.hpp"
#include "support/vault_files.hpp"
#include "support/webdav_clients.hpp"
#include "sync/state_file.hpp"
#include "system/file_ops.hpp"
#include "sync/conflict_copies.hpp"
#include "vault/open/copy_merge.hpp"
#include "vault/open/master_key.hpp"

namespace tarnwick::sync {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using testing::outcome_name;
using testing::SyncComputer;

constexpr std::string_view new_password = testing::new_test_password;

// The entry of the "Work" group with this title.
std::optional<EntryId> entry_titled(const Database& db, std::string_view title)
{
    for (const auto& [id, entry] : db.entries)
        if (entry.get("Title") == title)
            return id;
    return std::nullopt;
}

kdbxmill::Timestamp at(std::int64_t offset)
{
    return *kdbxmill::Timestamp::from_unix(kdbxmill::Timestamp::now().unix_seconds() + offset);
}

// A new version of the entry: the old one goes to its history, the field gets the value, and the
// version is stamped with the time.
void edit(Database& db, EntryId id, std::string field, std::string value, kdbxmill::Timestamp when)
{
    const auto guard = db.entry_mut(id)->push_history();
    guard->fields.insert_or_assign(std::move(field), kdbxmill::Value::make_unprotected(std::move(value)));
    guard->times.last_modification = when;
}

Database two_entries()
{
    Database db = testing::small_database("Mail");
    const kdbxmill::GroupId work = *db.root_group()->groups.begin();
    const auto bank = db.group_mut(work)->add_entry();
    bank->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Bank"));
    return db;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    return system::read_file(path).value();
}

// The entry paths keepassxc-cli lists in the file, or a test failure.
std::set<std::string> listed_by_keepassxc(const std::filesystem::path& file, std::string_view password)
{
    if (!testing::has_keepassxc_cli())
        return {};
    const auto run = testing::keepassxc_cli({"ls", "-R", "-f", file.string()}, password);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::set<std::string> paths;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        paths.insert(line);
    return paths;
}

class TwoComputers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        apache = std::make_unique<testing::ApacheServer>(std::vector<testing::ApacheUser>{{"anna", "secret"}});
    }
    static void TearDownTestSuite() { apache.reset(); }

    static inline std::unique_ptr<testing::ApacheServer> apache;
    SyncComputer a{apache->url("Passwords.kdbx"), apache->ca_file()};
    SyncComputer b{apache->url("Passwords.kdbx"), apache->ca_file()};
};

TEST_F(TwoComputers, KeepOneDatabaseInStepThroughTheServer)
{
    if (!testing::has_keepassxc_cli())
        std::cerr << "keepassxc-cli is not installed (Debian package keepassxc): its checks are left out\n";
    const std::set<std::string> accepted_after_own_upload{"Uploaded", "Merged"};

    // A starts the database and puts it on the server; B, with no file yet, takes it from there
    // before any vault of it is open.
    testing::write_database(a.database(), two_entries());
    a.open();
    ASSERT_EQ(outcome_name(a.sync()), "Uploaded");
    ASSERT_EQ(outcome_name(b.sync()), "Downloaded");
    EXPECT_TRUE(load_sync_state(b.state_file()).value().unverified_since);
    b.open();

    // A adds an entry, B edits another; B's pass merges A's addition and uploads; A takes it.
    EntryId shop;
    a.change([&](Database& db) {
        const auto entry = db.root_group_mut().add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Shop"));
        entry->times.last_modification = at(10);
        shop = entry.id();
    });
    EXPECT_TRUE(accepted_after_own_upload.contains(outcome_name(a.sync())));
    b.change([](Database& db) { edit(db, *entry_titled(db, "Bank"), "UserName", "b's login", at(20)); });
    const auto merged = b.sync();
    ASSERT_EQ(outcome_name(merged), "Merged");
    const auto& changes = merged->get<SyncOutcome::Merged>()->summary.changes;
    EXPECT_NE(std::ranges::find(changes, "created entry " + shop.to_string()), changes.end());
    ASSERT_EQ(outcome_name(a.sync()), "Downloaded");

    EXPECT_EQ(file_bytes(a.database()), file_bytes(b.database()));
    EXPECT_EQ(apache->read_file("Passwords.kdbx"),
              std::string(reinterpret_cast<const char*>(file_bytes(a.database()).data()), file_bytes(a.database()).size()));
    for (SyncComputer* computer : {&a, &b}) {
        computer->read([&](const Database& db) {
            EXPECT_TRUE(db.entry(shop));
            EXPECT_EQ((*db.entry(*entry_titled(db, "Bank")))->get("UserName"), "b's login");
        });
        if (testing::has_keepassxc_cli()) {
            const auto listed = listed_by_keepassxc(computer->database(), SyncComputer::test_password_text);
            EXPECT_TRUE(listed.contains("Shop")) << ::testing::PrintToString(listed);
            EXPECT_TRUE(listed.contains("Work/Bank")) << ::testing::PrintToString(listed);
            const auto shown = testing::keepassxc_cli({"show", "-a", "UserName", computer->database().string(), "Work/Bank"},
                                                      SyncComputer::test_password_text);
            EXPECT_EQ(shown.out, "b's login\n") << shown.err;
        }
    }

    // Both edit the same entry: the later edit wins, the earlier one is in its history.
    a.change([](Database& db) { edit(db, *entry_titled(db, "Mail"), "Title", "Mail, from A", at(30)); });
    EXPECT_TRUE(accepted_after_own_upload.contains(outcome_name(a.sync())));
    b.change([](Database& db) { edit(db, *entry_titled(db, "Mail"), "Title", "Mail, from B", at(40)); });
    ASSERT_EQ(outcome_name(b.sync()), "Merged");
    ASSERT_EQ(outcome_name(a.sync()), "Downloaded");
    for (SyncComputer* computer : {&a, &b}) {
        computer->read([](const Database& db) {
            const auto mail = entry_titled(db, "Mail, from B");
            ASSERT_TRUE(mail);
            EXPECT_FALSE(entry_titled(db, "Mail, from A"));
            const auto& history = *(*db.entry(*mail))->history;
            EXPECT_TRUE(std::ranges::any_of(history, [](const kdbxmill::Entry& version) {
                return version.get("Title") == "Mail, from A";
            }));
        });
        if (testing::has_keepassxc_cli())
            EXPECT_TRUE(listed_by_keepassxc(computer->database(), SyncComputer::test_password_text)
                            .contains("Work/Mail, from B"));
    }

    // A changes the master key once both sides settled on the server's version; B, with a change
    // of its own, cannot open the server's copy: it keeps it as a conflict copy marked rekeyed and
    // loses nothing.
    testing::strong_version_of(a.client());
    EXPECT_TRUE(std::set<std::string>({"NoOp", "StateRecorded"}).contains(outcome_name(a.sync())));
    {
        const std::lock_guard lock(a.shared().mutex);
        const auto changed = vault::change_master_key(*a.shared().vault, SyncComputer::test_password_text, new_password,
                                                      vault::KeyFileSource::none());
        ASSERT_TRUE(changed) << changed.error().message();
    }
    ASSERT_EQ(outcome_name(a.sync()), "Uploaded");
    b.change([](Database& db) { edit(db, *entry_titled(db, "Bank"), "Notes", "kept by b", at(50)); });
    const auto rekeyed = b.sync();
    ASSERT_EQ(outcome_name(rekeyed), "ConflictDetected");
    const std::filesystem::path copy = rekeyed->get<SyncOutcome::ConflictDetected>()->copy;
    const SyncState state = load_sync_state(b.state_file()).value();
    ASSERT_TRUE(state.conflict);
    EXPECT_TRUE(state.conflict->rekeyed);
    EXPECT_EQ(state.conflict->sidecar_path, copy);
    EXPECT_EQ(outcome_name(b.sync()), "ConflictPending");

    const auto mine = testing::read_database(b.database());
    ASSERT_TRUE(mine);
    EXPECT_EQ((*mine->entry(*entry_titled(*mine, "Bank")))->get("Notes"), "kept by b");
    EXPECT_TRUE(entry_titled(*mine, "Mail, from B"));
    EXPECT_TRUE(mine->entry(shop));
    EXPECT_FALSE(testing::read_database(copy));
    const auto theirs = testing::read_database(copy, new_password);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(entry_titled(*theirs, "Mail, from B"));
    if (testing::has_keepassxc_cli()) {
        EXPECT_TRUE(listed_by_keepassxc(b.database(), SyncComputer::test_password_text).contains("Work/Bank"));
        EXPECT_TRUE(listed_by_keepassxc(copy, new_password).contains("Work/Mail, from B"));
    }

    // B adopts the new password: its own data merged into the waiting copy, the conflict cleared;
    // its next pass merges with the server's copy and A receives B's change.
    {
        const std::lock_guard lock(b.shared().mutex);
        const auto adopted = vault::merge_copy(*b.shared().vault, system::read_file(copy).value(), new_password,
                                               vault::KeyFileSource::none());
        ASSERT_TRUE(adopted) << adopted.error().message();
    }
    ASSERT_EQ(outcome_name(clear_rekeyed_copy(b.client())), "Resolved");
    EXPECT_TRUE(std::set<std::string>({"Merged", "Uploaded"}).contains(outcome_name(b.sync())));
    ASSERT_EQ(outcome_name(a.sync()), "Downloaded");
    a.read([](const Database& db) { EXPECT_EQ((*db.entry(*entry_titled(db, "Bank")))->get("Notes"), "kept by b"); });
    if (testing::has_keepassxc_cli()) {
        const auto shown =
            testing::keepassxc_cli({"show", "-a", "Notes", a.database().string(), "Work/Bank"}, new_password);
        EXPECT_EQ(shown.out, "kept by b\n") << shown.err;
    }
}

}  // namespace
}  // namespace tarnwick::sync
