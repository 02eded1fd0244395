// The sync host on the shared open vault: merging the server's copy through the change protocol,
// reloading, key checks, and the fixed answers when the open vault is another database or none.

#include "vault/open/vault_sync_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/kdbx3_file.hpp"  // kdbxmill's KDBX 3.1 file builder
#include "vault/open/kdf_ceiling.hpp"

#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "store/digest.hpp"
#include "system/file_ops.hpp"
#include "vault/open/merge_summary.hpp"
#include "util/uuid.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using sync::MergeRefusal;

// The database as file bytes. A failed save is recorded without stopping the test, since the fatal
// assertions cannot be used in a function that returns a value; the caller then goes on with
// whatever was written.
std::vector<std::uint8_t> saved(const Database& db, std::string_view password = testing::test_password)
{
    std::vector<std::uint8_t> bytes;
    if (!db.save(bytes, testing::password_key(password)))
        ADD_FAILURE() << "the database does not save";
    return bytes;
}

// A small database is written to a temporary folder and opened into the shared vault, and `host`
// is bound to its path. The order of the members matters: `host` refers to `shared` and builds its
// path from `dir`, so both must be made before it.
class VaultSyncHostTest : public ::testing::Test {
protected:
    VaultSyncHostTest()
    {
        testing::write_database(database(), testing::small_database());
        shared.vault = OpenVault::open(database(), testing::password_key()).value();
    }
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    std::vector<std::uint8_t> on_disk() const { return system::read_file(database()).value(); }
    // The file on disk opened and changed by `edit`, as another computer would have it.
    template <class Edit>
    std::vector<std::uint8_t> remote_copy(Edit edit, std::string_view password = testing::test_password) const
    {
        // Reads the file as it is at the time of the call, with the usual test password, so a test
        // that rekeys the file must make its copies first. Since the copy comes from the same
        // file, it shares the root group, which the merge requires.
        Database copy = testing::read_database(database()).value();
        edit(copy);
        // A password other than the default gives a copy with the same content that the vault's
        // key does not open.
        return saved(copy, password);
    }

    testing::TempDir dir;
    SharedVault shared;
    int changes = 0;
    // No lock routine is given here, so when a reload fails the host empties the shared vault by
    // itself.
    VaultSyncHost host{shared, database(), {.vault_changed = [this] { ++changes; }, .lock_vault = {}}};
};

TEST_F(VaultSyncHostTest, AnotherDatabaseOrNoneGetsTheFixedAnswers)
{
    const auto remote = remote_copy([](Database&) {});
    // The round with another database open comes first, because the locked round empties the
    // shared vault for good.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "another database open");
        // This host is bound to a path that is never the open vault's.
        VaultSyncHost other(shared, dir / "Other.kdbx", {.vault_changed = [this] { ++changes; }, .lock_vault = {}});
        if (locked)
            shared.vault.reset();
        changes = 0;
        const std::vector<std::uint8_t> before = on_disk();
        EXPECT_EQ(other.vault_sha256(), std::nullopt);
        EXPECT_FALSE(other.opens_with_key(remote));
        const auto merged = other.merge_remote(remote);
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error(), MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}});
        EXPECT_EQ(changes, 0);
        // With nothing of its own to reload, the host still answers success and calls the hook
        // once. The merge before it called no hook.
        EXPECT_TRUE(other.reload());
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(on_disk(), before);
    }
}

TEST_F(VaultSyncHostTest, ThePathCountsByItsComponents)
{
    const std::string digest = store::sha256_hex(on_disk());
    // A doubled slash, a "." component and a trailing slash all still name the open database.
    for (const std::string& form : {dir.path().native() + "//Passwords.kdbx", dir.path().native() + "/./Passwords.kdbx",
                                    dir.path().native() + "/Passwords.kdbx/"}) {
        const VaultSyncHost same(shared, form);
        EXPECT_EQ(same.vault_sha256(), digest) << form;
    }
    // The bare file name is another path: the host does not match it by the last component alone.
    EXPECT_EQ(VaultSyncHost(shared, "Passwords.kdbx").vault_sha256(), std::nullopt);
}

TEST_F(VaultSyncHostTest, MergesTheServersCopyAndAnswersTheSavedFile)
{
    kdbxmill::EntryId added;
    kdbxmill::GroupId removed;
    // The copy gains both an entry and an empty group. `removed` holds the id of that new group,
    // which the merge is expected to create just like the entry.
    const auto remote = remote_copy([&](Database& db) {
        const kdbxmill::EntryMut entry = db.root_group_mut().add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("From the server"));
        added = entry.id();
        const kdbxmill::GroupMut gone = db.root_group_mut().add_group();
        removed = gone.id();
    });
    const auto merged = host.merge_remote(remote);
    ASSERT_TRUE(merged);
    // The answer carries the bytes of the file as saved after the merge, so they equal what is on
    // disk, and the vault's digest matches them too.
    EXPECT_EQ(merged->bytes, on_disk());
    EXPECT_EQ(host.vault_sha256(), store::sha256_hex(on_disk()));
    // The group is listed before the entry, although the copy was given the entry first.
    EXPECT_EQ(merged->summary.changes,
              (std::vector<std::string>{"created group " + removed.to_string(), "created entry " + added.to_string()}));
    // The merged entry must be both in the open vault and in the file read afresh.
    EXPECT_TRUE(shared.vault->database().entry(added));
    EXPECT_TRUE(testing::read_database(database())->entry(added));
    EXPECT_EQ(changes, 1);
    // The previous file is kept as a backup copy.
    EXPECT_EQ(dir.names().size(), 3u);
}

TEST_F(VaultSyncHostTest, RefusalsLeaveTheVaultAndTheFile)
{
    const std::vector<std::uint8_t> before = on_disk();
    // The same database under another password: the vault's key does not open it, which has a code
    // of its own so that the caller can tell it from other refusals.
    const auto rekeyed = host.merge_remote(remote_copy([](Database&) {}, "another password"));
    ASSERT_FALSE(rekeyed);
    EXPECT_EQ(rekeyed.error().code(), MergeRefusal::Code::Rekeyed);

    // This one opens with the vault's key, but it was made separately and has its own root group,
    // so the merge itself refuses it.
    const auto stranger = host.merge_remote(saved(testing::small_database("Someone else's")));
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error(),
              MergeRefusal{MergeRefusal::Refused{"merge: the remote copy is a different database (its root group differs)"}});

    const auto garbage = host.merge_remote(testing::bytes_of("not a database at all"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().code(), MergeRefusal::Code::Refused);
    EXPECT_FALSE(garbage.error().get<MergeRefusal::Refused>()->text.empty());

    EXPECT_EQ(on_disk(), before);
    EXPECT_EQ(host.vault_sha256(), store::sha256_hex(before));
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultSyncHostTest, ALocalFileRekeyedBehindTheVaultsBackRefusesAsRekeyed)
{
    // The server's copy opens with the vault's key, the file on disk no longer does.
    const auto remote = remote_copy([](Database& db) { testing::set_first_title(db, "Remote"); });
    // Only the disk gets the new password; the vault in memory keeps the old key. The copy above
    // had to be made before this, since it is read from the file with the old password.
    testing::write_database(database(), testing::read_database(database()).value(), "changed elsewhere");
    const auto merged = host.merge_remote(remote);
    ASSERT_FALSE(merged);
    // The server's copy is fine here. The refusal comes from the local file, which the merge also
    // has to open with the vault's key.
    EXPECT_EQ(merged.error().code(), MergeRefusal::Code::Rekeyed);
}

TEST_F(VaultSyncHostTest, ReloadsWhenTheFileChangedAndLocksWhenItCannot)
{
    // Nothing has changed on disk, yet the reload succeeds and the hook is called.
    ASSERT_TRUE(host.reload());
    EXPECT_EQ(changes, 1);

    Database changed = testing::read_database(database()).value();
    testing::set_first_title(changed, "Downloaded");
    testing::write_database(database(), changed);
    ASSERT_TRUE(host.reload());
    EXPECT_EQ(testing::first_title(shared.vault->database()), "Downloaded");
    EXPECT_EQ(host.vault_sha256(), store::sha256_hex(on_disk()));

    // The vault's key no longer opens the file, so the reload cannot succeed. The host then locks:
    // the shared vault is emptied and the error says why.
    testing::write_database(database(), changed, "another password");
    const auto failed = host.reload();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "sync state: the database was locked because it could not be reopened: wrong password or key file");
    EXPECT_FALSE(shared.vault);
    // Still the two calls from the successful reloads; the failed one does not call the hook.
    EXPECT_EQ(changes, 2);
}

TEST_F(VaultSyncHostTest, TheApplicationsLockRoutineLocksInstead)
{
    int locks = 0;
    // The routine given here only counts. The vault is therefore still open at the end, which
    // shows that the host leaves the locking to the routine and does not also empty the vault
    // itself.
    VaultSyncHost hooked(shared, database(), {.vault_changed = {}, .lock_vault = [&] { ++locks; }});
    testing::write_file(database(), "no longer a database");
    EXPECT_FALSE(hooked.reload());
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(shared.vault);
}

TEST_F(VaultSyncHostTest, OpensWithKeyTriesTheVaultsKey)
{
    EXPECT_TRUE(host.opens_with_key(remote_copy([](Database&) {})));
    EXPECT_FALSE(host.opens_with_key(remote_copy([](Database&) {}, "another password")));
    // Bytes that are no database at all give a plain false, just as a wrong key does.
    EXPECT_FALSE(host.opens_with_key(testing::bytes_of("short")));
}

// The copy the key check opened is the one the reload after the file's replacement takes: the
// server's bytes are opened once.
TEST_F(VaultSyncHostTest, TheReloadAfterAKeyCheckTakesTheCopyItOpened)
{
    const auto remote = remote_copy([](Database& db) { testing::set_first_title(db, "From the server"); });
    ASSERT_TRUE(host.opens_with_key(remote));
    // The probe reaches into the vault for the copy that the key check left there, together with
    // the digest of the bytes it came from.
    std::optional<OpenedCopy>& kept = OpenVaultProbe::opened_copy(*shared.vault);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->file_sha256, store::sha256_hex(remote));
    EXPECT_EQ(testing::first_title(kept->database), "From the server");
    // Marked, so that the reload shows what it took.
    testing::set_first_title(kept->database, "Taken from the copy");
    // The file now holds exactly the bytes that were checked, so its digest equals the one kept
    // with the copy. That is how the reload can tell that the copy belongs to this file.
    testing::write_file(database(), std::string(remote.begin(), remote.end()));
    ASSERT_TRUE(host.reload());
    // This title exists only in the marked copy and not in the file, so it can only appear if the
    // reload took the copy instead of opening the file again.
    EXPECT_EQ(testing::first_title(shared.vault->database()), "Taken from the copy");
    EXPECT_EQ(shared.vault->file_sha256(), store::sha256_hex(remote));
    // The copy is used once and then given up. The probe is asked again here because the reload
    // has changed the vault since `kept` was taken.
    EXPECT_FALSE(OpenVaultProbe::opened_copy(*shared.vault));
}

using kdbxmill::AesKdfConfig;
using kdbxmill::Argon2KdfConfig;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Takes the iterations first and the memory, in bytes, second, while the config itself lists them
// the other way round. The remaining parameters are the same for all cases.
Argon2KdfConfig argon2(std::uint64_t iterations, std::uint64_t memory,
                       Argon2KdfConfig::Variant variant = Argon2KdfConfig::Variant::ID)
{
    return Argon2KdfConfig{variant, memory, iterations, 1, 0x13};
}

// Within one family the file may ask for four times what the open database uses: 2 iterations and
// 64 MiB allow 8 iterations and 256 MiB. Across families the costs cannot be compared, so fixed
// caps hold: 40 iterations and 256 MiB for Argon2, 240,000,000 rounds for AES-KDF. The Argon2
// variants D and ID count as one family.
TEST(KdfCeiling, RelativeToTheOpenDatabaseWithFixedCapsAcross)
{
    constexpr std::uint64_t mib = 1024 * 1024;
    // The largest 64-bit value, used to reach the edge of the multiplication by four. With max / 4
    // the product is 18446744073709551612 and still fits, so it is a bound; with max / 4 + 1 it
    // would be 2^64, which does not.
    constexpr std::uint64_t max = ~std::uint64_t{0};
    // `file` is what the copy asks for and `open` is what the open database uses. Most limits
    // appear twice, once exactly met and once exceeded by one.
    const struct {
        kdbxmill::KdfConfig file;
        kdbxmill::KdfConfig open;
        std::string over;  // "" when within
    } cases[] = {
        {argon2(8, 256 * mib), argon2(2, 64 * mib), ""},
        {argon2(9, 64 * mib), argon2(2, 64 * mib), "Argon2 iterations of 9 is more than the 8 allowed"},
        {argon2(2, 256 * mib + 1), argon2(2, 64 * mib), "Argon2 memory (bytes) of 268435457 is more than the 268435456 allowed"},
        {argon2(8, 256 * mib, Argon2KdfConfig::Variant::D), argon2(2, 64 * mib), ""},
        {argon2(max, max), argon2(max / 4 + 1, max / 4 + 1), ""},  // 4 times does not fit: no bound
        {argon2(max, 1), argon2(max / 4, 1), "Argon2 iterations of 18446744073709551615 is more than the 18446744073709551612 allowed"},
        {argon2(40, 256 * mib), AesKdfConfig{1}, ""},
        {argon2(41, 1 * mib), AesKdfConfig{max}, "Argon2 iterations of 41 is more than the 40 allowed"},
        {argon2(1, 256 * mib + 1), AesKdfConfig{max}, "Argon2 memory (bytes) of 268435457 is more than the 268435456 allowed"},
        {AesKdfConfig{4000}, AesKdfConfig{1000}, ""},
        {AesKdfConfig{4001}, AesKdfConfig{1000}, "AES-KDF rounds of 4001 is more than the 4000 allowed"},
        {AesKdfConfig{max}, AesKdfConfig{max / 4 + 1}, ""},
        {AesKdfConfig{240'000'000}, argon2(1, 1024), ""},
        {AesKdfConfig{240'000'001}, argon2(max, max), "AES-KDF rounds of 240000001 is more than the 240000000 allowed"},
    };
    // No value means that the file is within the ceiling, which the table writes as an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(kdf_over_ceiling(c.file, c.open).value_or(""), c.over) << c.over;
}

// A KDBX 3.1 file of the vault's database asking for `rounds` of AES-KDF in its header, while it
// was sealed with 16: opening it derives for as long as the header asks, then finds the key wrong.
std::vector<std::uint8_t> asking_for_rounds(std::uint64_t rounds)
{
    kdbxmill::testing::Kdbx3FileRecipe sealed;
    sealed.rounds = 16;
    auto file = kdbxmill::testing::write_kdbx3_file(sealed, testing::password_key());
    // A copy of the recipe with only the rounds changed, so that the new header differs from the
    // sealed one in that value alone.
    kdbxmill::testing::Kdbx3FileRecipe asked = sealed;
    asked.rounds = rounds;
    const auto header = kdbxmill::testing::kdbx3_header(kdbxmill::testing::kdbx3_fields(asked));
    // The header is laid over the start of the finished file. The rounds take eight bytes in a
    // KDBX 3.1 header whatever the number, so both headers are equally long and the sealed body
    // behind them stays untouched.
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

// The ceiling holds before anything is derived: 2^32 rounds (the most a file may ask for) would
// hold the pass for minutes.
TEST_F(VaultSyncHostTest, CopiesAskingForACostlierKeyDerivationAreRefusedBeforeDeriving)
{
    // The vault's own: AES-KDF of 1000 rounds.
    ASSERT_EQ(shared.vault->database().config.kdf, kdbxmill::KdfConfig{AesKdfConfig{1000}});
    // These copies are really saved with the rounds they ask for, under the vault's own password.
    // At 4000, four times the vault's 1000, the copy opens; at 4001 the key would still be right,
    // so a false can only come from the ceiling.
    const auto at_ceiling = [&](std::uint64_t rounds) {
        return remote_copy([&](Database& db) { db.config.kdf = AesKdfConfig{rounds}; });
    };
    EXPECT_TRUE(host.opens_with_key(at_ceiling(4000)));
    EXPECT_FALSE(host.opens_with_key(at_ceiling(4001)));
    const auto over = host.merge_remote(at_ceiling(4001));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), MergeRefusal{MergeRefusal::Refused{
                                "the copy asks for a costlier key derivation than this database allows: AES-KDF "
                                "rounds of 4001 is more than the 4000 allowed"}});
    // The vault uses AES-KDF, so the fixed Argon2 caps apply: 41 iterations is one over the 40
    // allowed, while 1 MiB of memory is well within.
    const auto argon2_copy = remote_copy([](Database& db) { db.config.kdf = argon2(41, 1024 * 1024); });
    EXPECT_FALSE(host.opens_with_key(argon2_copy));

    const std::vector<std::uint8_t> before = on_disk();
    // The limit of five seconds spans both the key check and the merge, so neither may start
    // deriving before it has looked at the rounds.
    const auto started = Clock::now();
    const auto hostile = asking_for_rounds(std::uint64_t{1} << 32);
    EXPECT_FALSE(host.opens_with_key(hostile));
    const auto refused = host.merge_remote(hostile);
    EXPECT_LT(Clock::now() - started, 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MergeRefusal{MergeRefusal::Refused{
                                   "the copy asks for a costlier key derivation than this database allows: AES-KDF "
                                   "rounds of 4294967296 is more than the 4000 allowed"}});
    // None of the refused copies has touched the file or called the hook.
    EXPECT_EQ(on_disk(), before);
    EXPECT_EQ(changes, 0);
    // Headers that do not read are refused as the open would refuse them.
    EXPECT_FALSE(host.opens_with_key(testing::bytes_of("short")));
    const auto garbage = host.merge_remote(testing::bytes_of("not a database at all"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), MergeRefusal{MergeRefusal::Refused{"Invalid KDBX identifier"}});
}

// The copy's key derivation runs while commands can still take the vault's mutex: only the merge
// and the save hold it.
TEST_F(VaultSyncHostTest, TheServersCopyIsOpenedOutsideTheVaultsMutex)
{
    // A vault whose own derivation is long enough to time, and a copy asking four times as much.
    Database db = testing::read_database(database()).value();
    // The two numbers belong together: 6,000,000 is exactly four times 1,500,000, the most that
    // the ceiling lets through. A costlier copy would be refused before it took any time.
    db.config.kdf = AesKdfConfig{1'500'000};
    testing::write_database(database(), db);
    // Opened again so that the vault in memory has the new rounds as well. The one from the
    // fixture was opened at 1000 rounds, and against that the copy would be far over the ceiling.
    shared.vault = OpenVault::open(database(), testing::password_key()).value();
    kdbxmill::EntryId added;
    const auto remote = remote_copy([&](Database& copy) {
        added = copy.root_group_mut().add_entry().id();
        copy.config.kdf = AesKdfConfig{6'000'000};
    });
    // One derivation of the vault's own, as the save under the mutex makes it: the middle of three
    // readings, so that one slowed by a busy machine does not set the scale.
    std::array<Clock::duration, 3> readings{};
    // Reading the file runs the vault's own derivation once, and the rest of the work on so small
    // a database is slight beside it.
    for (auto& reading : readings) {
        const auto began = Clock::now();
        ASSERT_TRUE(testing::read_database(database()));
        reading = Clock::now() - began;
    }
    std::sort(readings.begin(), readings.end());
    // The middle one of the three sorted readings.
    const auto own = readings[1];
    auto started = Clock::now();

    std::atomic<bool> done = false;
    // A plain variable is enough: only the other thread writes it, and it is read here after the
    // join. `done` is atomic because both threads use it while they run.
    Clock::duration longest_wait{};
    // Plays a command that keeps asking for the vault: it takes the mutex, lets it go at once and
    // remembers the longest wait. The short sleep between tries keeps it from crowding out the
    // merge.
    std::thread command([&] {
        while (!done) {
            const auto asked = Clock::now();
            { const std::lock_guard lock(shared.mutex); }
            longest_wait = std::max(longest_wait, Clock::now() - asked);
            std::this_thread::sleep_for(2ms);
        }
    });
    // The clock starts again here, so that starting the thread is not counted.
    started = Clock::now();
    const auto merged = host.merge_remote(remote);
    const auto whole = Clock::now() - started;
    // The thread is stopped and joined before the first fatal assertion. Leaving the test with it
    // still running would destroy a joinable thread, which ends the whole program.
    done = true;
    command.join();
    ASSERT_TRUE(merged) << static_cast<int>(merged.error().code());
    EXPECT_TRUE(shared.vault->database().entry(added));
    // The copy's derivation alone takes about four of the vault's own; what the mutex covers (the
    // merge, the save's derivation, the file read back) about two and a half. Were the copy opened
    // under the mutex too, a command would wait for some six and a half.
    EXPECT_GT(whole, 3 * own);
    // Four lies between the two and a half expected now and the six and a half of a copy opened
    // under the mutex, which leaves room on both sides for a busy machine.
    EXPECT_LT(longest_wait, 4 * own) << "own " << own.count() << " whole " << whole.count();
}

// Each event becomes a verb from its kind and a target: entries, groups and deletion records with
// their id, metadata with the field in brackets. A custom icon is named without its id.
TEST(MergeSummary, ChangeTexts)
{
    // A fixed id, shared by all rows, so that the expected texts can be written out in full.
    const auto id = *kdbxmill::Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    using kdbxmill::MergeEventKind;
    using kdbxmill::MergeEventTarget;
    using kdbxmill::MetadataField;
    const struct {
        kdbxmill::MergeEvent event;
        std::string text;
    } cases[] = {
        {{MergeEventTarget::entry(kdbxmill::EntryId{id}), MergeEventKind::Created}, "created entry 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"},
        {{MergeEventTarget::group(kdbxmill::GroupId{id}), MergeEventKind::Deleted}, "deleted group 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"},
        {{MergeEventTarget::entry(kdbxmill::EntryId{id}), MergeEventKind::Moved}, "moved entry 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"},
        {{MergeEventTarget::custom_icon(kdbxmill::CustomIconId{id}), MergeEventKind::Created}, "created a custom icon"},
        {{MergeEventTarget::metadata(MetadataField::name()), MergeEventKind::Updated}, "updated metadata (name)"},
        {{MergeEventTarget::metadata(MetadataField::description()), MergeEventKind::Updated}, "updated metadata (description)"},
        {{MergeEventTarget::metadata(MetadataField::default_username()), MergeEventKind::Updated},
         "updated metadata (default user name)"},
        {{MergeEventTarget::metadata(MetadataField::colour()), MergeEventKind::Updated}, "updated metadata (colour)"},
        {{MergeEventTarget::metadata(MetadataField::recycle_bin()), MergeEventKind::Updated}, "updated metadata (recycle bin)"},
        {{MergeEventTarget::metadata(MetadataField::templates_group()), MergeEventKind::Updated},
         "updated metadata (templates group)"},
        {{MergeEventTarget::metadata(MetadataField::custom_data("KPXC_x")), MergeEventKind::Deleted},
         "deleted metadata (custom data KPXC_x)"},
        {{MergeEventTarget::deletion_record(id), MergeEventKind::Created},
         "created deletion record 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"},
    };
    kdbxmill::MergeLog log;
    for (const auto& c : cases) {
        EXPECT_EQ(merge_change_text(c.event), c.text);
        // The same events are gathered in a log, so the summary below is made from exactly the
        // rows checked one by one.
        log.events.push_back(c.event);
    }
    log.warnings = {"first", "second"};
    const sync::MergeSummary summary = merge_summary(log);
    // The summary has one text for each event and the last row's text comes last, while the
    // warnings are passed on unchanged.
    EXPECT_EQ(summary.changes.size(), std::size(cases));
    EXPECT_EQ(summary.changes.back(), "created deletion record 0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    EXPECT_EQ(summary.warnings, log.warnings);
}

}  // namespace
}  // namespace tarnwick::vault
