// Settling a recorded conflict, against the scripted server where the server takes part.

#include "sync/conflict_resolution.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/fake_sync_host.hpp"
#include "support/fault_plan.hpp"
#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "store/file_lock.hpp"
#include "sync/state_file.hpp"
#include "sync/state_lock.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;
using system::FileOp;
using testing::answer;
using testing::kdbx;
using testing::outcome;
using testing::ScriptedResponse;
using testing::tagged;

// The conflict's time appears both in the recorded conflict and in the name of its copy.
constexpr std::string_view detected = "20250301T101500.250Z";
// Lies well before the other times used here, so a kept value cannot be mistaken for a freshly
// written one.
constexpr std::string_view earlier = "20230101T000000.000Z";

// Each test starts with a local database, a different copy from the server beside it, and a saved
// state that records the conflict. The client talks to a scripted server that hands out queued
// responses and keeps the requests it received, while the fake host stands for the application: it
// says whether a vault is open, checks keys and reloads. Tests then compare the files, the stored
// state and the requests.
class ResolveConflict : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::write_file(files.database(), "mine");
        testing::write_file(copy(), kdbx("theirs"));
        recorded.last_sync = SyncRecord{"\"v1\"", "ab", "20250301T101400.000Z"};
        recorded.conflict = ConflictInfo{copy(), std::string(detected), false};
        // An old error is planted so that tests can see whether a resolution clears it, replaces
        // it or leaves it alone.
        recorded.last_error = ErrorRecord{"20250301T101450.000Z", "http: timed out"};
        // A fatal failure in SetUp keeps the test body from running on a state that was never
        // saved.
        ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    }

    std::filesystem::path copy() const { return files.dir / ("Passwords.conflict-" + std::string(detected) + ".kdbx"); }
    std::filesystem::path settled() const { return copy().native() + ".resolved"; }
    // Named from the clock's current time, so this has to be asked for before the clock is
    // advanced past the resolution.
    std::filesystem::path backup() const { return files.dir / ("Passwords.backup-" + files.now() + ".kdbx"); }
    SyncState stored() const { return load_sync_state(files.state_file()).value(); }
    // Returns the result unchecked, so the same helper serves resolutions that are meant to
    // succeed and those meant to fail.
    auto resolve(Resolution resolution, SyncSeams seams)
    {
        return resolve_conflict(*client, host, resolution, seams);
    }
    auto resolve(Resolution resolution) { return resolve(resolution, files.seams()); }
    std::vector<std::string> methods() const
    {
        std::vector<std::string> sent;
        for (const auto& request : server.requests())
            sent.push_back(request.method);
        return sent;
    }

    testing::ScriptedServer server;
    testing::SyncFiles files;
    // Declared after server and files, because its initializer needs the server's address and the
    // paths of both local files.
    std::shared_ptr<const Client> client =
        testing::client_for(server.url("/dav/Passwords.kdbx"), files.database(), files.state_file(), 3);
    testing::FakeSyncHost host;
    SyncState recorded;
};

TEST_F(ResolveConflict, WithoutAConflictThereIsNothingToDo)
{
    recorded.conflict.reset();
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    // Without a conflict the choice makes no difference: both answers are a NoOp that sends no
    // request.
    for (const Resolution resolution : {Resolution::Mine, Resolution::Theirs}) {
        const auto resolved = resolve(resolution);
        ASSERT_EQ(outcome(resolved), "ok");
        EXPECT_EQ(*resolved, SyncOutcome::NoOp{});
    }
    // Even a resolution with nothing to do counts as a success and clears the earlier error; the
    // rest of the state is unchanged.
    recorded.last_error.reset();
    EXPECT_EQ(stored(), recorded);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(testing::read_text(files.database()), "mine");
}

TEST_F(ResolveConflict, TheirsWithNoVaultOpenReplacesTheFileUnvetted)
{
    const auto resolved = resolve(Resolution::Theirs);
    ASSERT_EQ(outcome(resolved), "ok");
    EXPECT_EQ(*resolved, SyncOutcome::Resolved{});
    EXPECT_EQ(testing::read_text(files.database()), kdbx("theirs"));
    // The local file is not lost when the copy replaces it: its content goes to a backup stamped
    // with the time of the resolution.
    EXPECT_EQ(testing::read_text(backup()), "mine");
    EXPECT_EQ(testing::read_text(settled()), kdbx("theirs"));
    EXPECT_FALSE(std::filesystem::exists(copy()));
    // With no vault open there is no key to try the copy against, but the host is still told to
    // reload.
    EXPECT_EQ(host.key_checks, 0);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(server.requests().size(), 0u);

    // Built from an empty state on purpose: the conflict, the last sync and the last error are all
    // gone, and only the time of the unvetted replacement is set.
    SyncState expected;
    expected.unverified_since = files.now();
    EXPECT_EQ(stored(), expected);
}

TEST_F(ResolveConflict, TheirsKeepsTheFirstUnvettedTimeAndAnOpenVaultClearsIt)
{
    recorded.unverified_since = std::string(earlier);
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    ASSERT_EQ(outcome(resolve(Resolution::Theirs)), "ok");
    // The field holds the time of the first unvetted replacement, so a second one does not move it
    // forward.
    EXPECT_EQ(stored().unverified_since, earlier);

    files.clock.advance(1s);
    // The first resolution renamed the copy to its settled name, so it has to be written again for
    // the second one.
    testing::write_file(copy(), kdbx("theirs again"));
    recorded.unverified_since = std::string(earlier);
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    // Setting a digest makes the host report an open vault. The copy is then checked against its
    // key, and passing that check clears the unvetted time.
    host.vault_digest = "00";
    ASSERT_EQ(outcome(resolve(Resolution::Theirs)), "ok");
    EXPECT_EQ(host.key_checks, 1);
    EXPECT_EQ(stored().unverified_since, std::nullopt);
    EXPECT_EQ(testing::read_text(files.database()), kdbx("theirs again"));
}

TEST_F(ResolveConflict, TheirsThatDoesNotOpenWithTheVaultsKeyChangesNothing)
{
    recorded.conflict->rekeyed = true;
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    host.vault_digest = "00";
    // Only the bytes of this conflict copy fail to open, so the refusal can come from nothing but
    // the key check.
    host.opens = [](std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()) != kdbx("theirs"); };
    const auto refused = resolve(Resolution::Theirs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().tag(), SyncError::Tag::State);
    EXPECT_EQ(refused.error().message(), "sync state: the conflict copy does not open with this database's key");
    EXPECT_EQ(testing::read_text(files.database()), "mine");
    EXPECT_EQ(testing::read_text(copy()), kdbx("theirs"));
    // The refusal is stored as the last error, and the rest of the state, with the conflict and
    // its rekeyed mark, is as before.
    recorded.last_error = ErrorRecord{files.now(), refused.error().message()};
    EXPECT_EQ(stored(), recorded);
    EXPECT_EQ(host.reloads, 0);
}

TEST_F(ResolveConflict, TheirsAfterTheCopyWasDeletedTakesTheServersCopy)
{
    // The record still names the copy, but the file is gone, so a single GET fetches the server's
    // current content in its place.
    std::filesystem::remove(copy());
    server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"v5\""}}, .body = kdbx("server now")});
    const auto resolved = resolve(Resolution::Theirs);
    ASSERT_EQ(outcome(resolved), "ok");
    EXPECT_EQ(methods(), std::vector<std::string>{"GET"});
    EXPECT_EQ(testing::read_text(files.database()), kdbx("server now"));
    EXPECT_FALSE(stored().conflict);

    // When the server cannot give it either, nothing changes.
    recorded.conflict = ConflictInfo{copy(), std::string(detected), false};
    // The first half settled the conflict, so it is recorded again before the server is made to
    // fail.
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    server.respond_with(answer(503, "Service Unavailable"));
    EXPECT_EQ(outcome(resolve(Resolution::Theirs)),
              "webdav: 503 Service Unavailable for " + server.url("/dav/Passwords.kdbx"));
    EXPECT_EQ(stored().conflict, recorded.conflict);
    // The content is from the first half: the failed request left the file as that resolution had
    // written it.
    EXPECT_EQ(testing::read_text(files.database()), kdbx("server now"));
}

// A conflict copy keeps whatever the server answered; bytes that are no database (an error page, a
// listing, an empty or cut-off file) never take the database's place, vault open or not: the
// conflict, the copy and the database file all stay as they were.
TEST_F(ResolveConflict, TheirsRefusesBytesWithoutAKdbxSignature)
{
    // An empty payload leaves the signature alone, which the cases below cut short or shift.
    const std::string signature = kdbx("");
    struct Case {
        std::string name;
        std::string copy{};  // empty when the copy was deleted and the server answers instead
        std::string served{};
        bool vault_open = false;
        std::string refused;
    };
    // The message names where the bytes came from, the path of the copy or the address on the
    // server, so two texts are needed.
    const std::string copy_refused = "the conflict copy " + copy().string() +
                                     " does not begin with a KDBX signature: it does not replace the database";
    const std::string server_refused = "the server's copy " + server.url("/dav/Passwords.kdbx") +
                                       " does not begin with a KDBX signature: it does not replace the database";
    const std::vector<Case> cases = {
        {.name = "an error page, no vault open", .copy = "<html>Sign in</html>", .refused = copy_refused},
        {.name = "an error page, a vault open", .copy = "<html>Sign in</html>", .vault_open = true,
         .refused = copy_refused},
        {.name = "a signature cut short", .copy = signature.substr(0, 7), .refused = copy_refused},
        {.name = "the signature not at the start", .copy = " " + signature + "theirs", .refused = copy_refused},
        {.name = "the server's error page, the copy deleted", .served = "<html>Sign in</html>",
         .refused = server_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before this one left its own error in the state file, so the starting state is
        // saved anew each time.
        ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
        // An empty copy field selects the server's route: the file left by the earlier cases is
        // removed and a response is queued.
        if (c.copy.empty()) {
            std::filesystem::remove(copy());
            server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"v5\""}}, .body = c.served});
        } else {
            testing::write_file(copy(), c.copy);
        }
        host.vault_digest = c.vault_open ? std::optional<std::string>("00") : std::nullopt;
        const std::vector<std::string> names = files.dir.names();
        // The server's list of requests grows over the whole loop, so each case compares with the
        // count just before its own call.
        const std::size_t requests = server.requests().size();

        const auto refused = resolve(Resolution::Theirs);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().tag(), SyncError::Tag::NotDatabase);
        EXPECT_EQ(refused.error().message(), c.refused);
        EXPECT_EQ(testing::read_text(files.database()), "mine");
        if (!c.copy.empty()) {
            EXPECT_EQ(testing::read_text(copy()), c.copy);
        }
        EXPECT_EQ(files.dir.names(), names);
        // The server is asked once when the copy is gone, and not at all when a copy is there but
        // refused: bad bytes on disk do not lead to a download.
        EXPECT_EQ(server.requests().size(), requests + (c.copy.empty() ? 1 : 0));
        SyncState expected = recorded;
        expected.last_error = ErrorRecord{files.now(), c.refused};
        EXPECT_EQ(stored(), expected);
        // The signature is tested before the key, so a refused copy never reaches the host even
        // with a vault open.
        EXPECT_EQ(host.key_checks, 0);
        EXPECT_EQ(host.reloads, 0);
        // Moves the time on so that the next case has to record an error of its own; the previous
        // case's stamp would no longer match.
        files.clock.advance(1s);
    }
}

// A symbolic link put in the conflict copy's place is not followed to whatever it names (another
// file of the user's, a device): resolving with theirs is an error and changes nothing.
TEST_F(ResolveConflict, TheirsRefusesAConflictCopyThatIsASymbolicLink)
{
    const std::filesystem::path elsewhere = files.dir / "elsewhere.kdbx";
    testing::write_file(elsewhere, kdbx("not the server's"));
    // The targets are a valid database, a name that does not exist, and a device that can be read
    // without end. The first would be accepted if the link were followed, and the second would
    // pass for a deleted copy.
    for (const std::filesystem::path& target : {elsewhere, files.dir / "missing.kdbx", std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(target.string());
        // Removes the link itself and not its target, so elsewhere.kdbx lasts through the loop.
        std::filesystem::remove(copy());
        std::filesystem::create_symlink(target, copy());
        const auto resolved = resolve(Resolution::Theirs);
        EXPECT_EQ(outcome(resolved),
                  "sync state: the conflict copy " + copy().string() + " is a symbolic link; it is not read");
        EXPECT_EQ(testing::read_text(files.database()), "mine");
        EXPECT_EQ(stored().conflict, recorded.conflict);
        EXPECT_TRUE(std::filesystem::is_symlink(copy()));
        // A link to nothing is not treated as a deleted copy, for then the server would have been
        // asked.
        EXPECT_EQ(server.requests().size(), 0u);
    }
    EXPECT_EQ(testing::read_text(elsewhere), kdbx("not the server's"));
}

TEST_F(ResolveConflict, TheirsWhoseReloadFailsIsAnsweredAfterTheReplacement)
{
    // The reload is the last step. When it fails the database has already been replaced and the
    // conflict cleared, so the error is returned and recorded but nothing is rolled back.
    host.reload_error = SyncError{SyncError::State{"the database was locked because it could not be reopened: x"}};
    const auto failed = resolve(Resolution::Theirs);
    EXPECT_EQ(outcome(failed), "sync state: the database was locked because it could not be reopened: x");
    EXPECT_EQ(testing::read_text(files.database()), kdbx("theirs"));
    EXPECT_FALSE(stored().conflict);
    EXPECT_EQ(stored().last_error, (ErrorRecord{files.now(), failed.error().message()}));
}

// A corrupted or hand-edited state file may name any path as the conflict copy; only a conflict
// copy beside this database is read for theirs or moved to its settled name: for any other path
// the server's current copy stands in, as when the copy was deleted.
TEST_F(ResolveConflict, OnlyAConflictCopyBesideTheDatabaseIsReadOrSettled)
{
    testing::TempDir elsewhere;
    // This one has a proper conflict name but lies in another directory; the next has the right
    // directory but no time stamp in its name.
    const std::filesystem::path stranger = elsewhere / ("Passwords.conflict-" + std::string(detected) + ".kdbx");
    testing::write_file(stranger, kdbx("theirs elsewhere"));
    const std::filesystem::path not_a_copy = files.dir / "Passwords.conflict-notes.kdbx";
    testing::write_file(not_a_copy, kdbx("the user's notes"));
    for (const std::filesystem::path& named : {files.database(), stranger, not_a_copy}) {
        SCOPED_TRACE(named.native());
        recorded.conflict = ConflictInfo{named, std::string(detected), false};
        ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
        // Read before resolving, to prove afterwards that the named file kept its content.
        const std::string before = testing::read_text(named);
        server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"v5\""}}, .body = kdbx("server now")});
        ::testing::internal::CaptureStderr();
        const auto resolved = resolve(Resolution::Theirs);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(outcome(resolved), "ok");
        EXPECT_EQ(testing::read_text(files.database()), kdbx("server now"));
        // The database is left out because it is the one file that the server's copy is meant to
        // replace.
        if (named != files.database())
            EXPECT_EQ(testing::read_text(named), before);
        EXPECT_FALSE(std::filesystem::exists(named.native() + ".resolved"));
        EXPECT_EQ(said, "left " + named.native() + " as it is: the sync state names it as the conflict copy, but it "
                        "is no conflict copy beside " + files.database().native() + "\n");
        EXPECT_FALSE(stored().conflict);
        // Each round backs up the database under a name taken from the clock, so the time moves on
        // between rounds.
        files.clock.advance(1s);
    }
    // Mine settles the same way.
    recorded.conflict = ConflictInfo{files.database(), std::string(detected), false};
    ASSERT_TRUE(save_sync_state(files.state_file(), recorded));
    // These are the answers of a complete upload, in the order in which the requests arrive: HEAD,
    // PUT, HEAD, MOVE, HEAD, MOVE, HEAD.
    for (auto response : {tagged("\"v3\""), answer(201, "Created"), tagged("\"v3\""), answer(201, "Created"),
                          tagged("\"v3\""), answer(201, "Created"), tagged("\"v4\"")})
        server.respond_with(response);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(outcome(resolve(Resolution::Mine)), "ok");
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    // Settling the path named in the state would have renamed the database itself to a ".resolved"
    // file.
    EXPECT_TRUE(std::filesystem::exists(files.database()));
    // The real copy from SetUp also stays, since the state no longer names it.
    EXPECT_TRUE(std::filesystem::exists(copy()));
}

TEST_F(ResolveConflict, TheirsThatCannotReplaceTheFileLeavesTheConflict)
{
    testing::FaultPlan plan;
    // The first rename is the new file's over the database.
    plan.fail(FileOp::Rename, ".tmp", EIO, 1);
    EXPECT_EQ(outcome(resolve(Resolution::Theirs, {.files = &plan.ops(), .clock = &files.clock})),
              "Input/output error (os error 5)");
    // The new content is written to a temporary file and takes effect only with the rename, so a
    // failure there leaves the old database whole.
    EXPECT_EQ(testing::read_text(files.database()), "mine");
    EXPECT_EQ(stored().conflict, recorded.conflict);
    EXPECT_TRUE(std::filesystem::exists(copy()));
}

TEST_F(ResolveConflict, MineUploadsTheLocalFileOverTheServersCopy)
{
    // The server's version stays "v3" through the upload, and the last HEAD reports "v4" for the
    // file now in place.
    for (auto response : {tagged("\"v3\""), answer(201, "Created"), tagged("\"v3\""), answer(201, "Created"),
                          tagged("\"v3\""), answer(201, "Created"), tagged("\"v4\"")})
        server.respond_with(response);
    const auto resolved = resolve(Resolution::Mine);
    ASSERT_EQ(outcome(resolved), "ok");
    EXPECT_EQ(*resolved, SyncOutcome::Uploaded{});
    // The copy moved aside is checked by its ETag: the user chose to replace the version read.
    EXPECT_EQ(methods(), (std::vector<std::string>{"HEAD", "PUT", "HEAD", "MOVE", "HEAD", "MOVE", "HEAD"}));
    // Requests count from zero: 1 is the PUT with the local content, and 3 is the first MOVE, tied
    // to the version that the HEAD requests saw.
    EXPECT_EQ(server.requests()[1].body, "mine");
    EXPECT_EQ(server.requests()[3].header("If-Match"), "\"v3\"");
    EXPECT_EQ(testing::read_text(settled()), kdbx("theirs"));
    EXPECT_FALSE(std::filesystem::exists(copy()));

    const SyncState state = stored();
    EXPECT_FALSE(state.conflict);
    EXPECT_FALSE(state.last_error);
    // Taken from the final HEAD, so the next sync compares with the uploaded file and not with the
    // "v3" it replaced.
    EXPECT_EQ(state.last_sync->remote_version, "\"v4\"");
    // The server's earlier copy is kept under a backup name, and that name is recorded in the
    // state.
    EXPECT_EQ(state.remote_backups, std::vector{"Passwords.backup-" + files.now() + ".kdbx"});
}

TEST_F(ResolveConflict, MineThatRacesKeepsTheConflict)
{
    // The version is "v3" before the PUT and "v4" after it, so someone else wrote in between. No
    // MOVE follows, and the sequence ends with a DELETE.
    for (auto response : {tagged("\"v3\""), answer(201, "Created"), tagged("\"v4\""), answer(204, "No Content")})
        server.respond_with(response);
    const auto raced = resolve(Resolution::Mine);
    ASSERT_EQ(outcome(raced), "ok");
    EXPECT_EQ(*raced, SyncOutcome::Raced{});
    EXPECT_EQ(methods(), (std::vector<std::string>{"HEAD", "PUT", "HEAD", "DELETE"}));
    // A race is an outcome and not an error, so the old error is cleared while the conflict and
    // its copy wait for another try.
    recorded.last_error.reset();
    EXPECT_EQ(stored(), recorded);
    EXPECT_TRUE(std::filesystem::exists(copy()));
}

TEST_F(ResolveConflict, MineWithoutTheDatabaseFileIsRefused)
{
    // Without a local file there is nothing to upload. This is found out before the first request,
    // and the refusal is recorded while the conflict stays.
    std::filesystem::remove(files.database());
    const auto refused = resolve(Resolution::Mine);
    EXPECT_EQ(outcome(refused), "sync state: " + files.database().string() + " is missing");
    EXPECT_EQ(refused.error().tag(), SyncError::Tag::State);
    EXPECT_EQ(stored().conflict, recorded.conflict);
    EXPECT_EQ(stored().last_error, (ErrorRecord{files.now(), refused.error().message()}));
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(ResolveConflict, WaitsForThePassHoldingTheStateLock)
{
    // Stands for a sync pass in progress; the resolution on the other thread may not touch the
    // database until the lock is released.
    std::optional<store::FileLock> pass = lock_state_dir(files.state_file()).value();
    auto resolving = std::async(std::launch::async, [&] { return resolve(Resolution::Theirs); });
    EXPECT_EQ(resolving.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(testing::read_text(files.database()), "mine");
    // Has to come before get(), which waits for a resolution that cannot go on while this lock is
    // held.
    pass.reset();
    EXPECT_EQ(outcome(resolving.get()), "ok");
    EXPECT_EQ(testing::read_text(files.database()), kdbx("theirs"));
}

TEST_F(ResolveConflict, AStateLockThatCannotBeTakenIsAnsweredWithoutARecord)
{
    testing::FaultPlan plan;
    plan.fail(FileOp::Lock, ".lock", ENOLCK);
    EXPECT_EQ(resolve(Resolution::Mine, {.files = &plan.ops(), .clock = &files.clock}).error().message(),
              "No locks available (os error 37)");
    // The error goes to the caller only. The planted last error is still there, because without
    // the lock the state file is not written.
    EXPECT_EQ(stored(), recorded);
}

}  // namespace
}  // namespace tarnwick::sync
