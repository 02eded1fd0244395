// The sync pass against the scripted server: every row of the decision table with the exact
// requests it makes and the files and state it leaves, the lock, and races.

#include "sync/sync_pass.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/fake_sync_host.hpp"
#include "support/fault_plan.hpp"
#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "store/digest.hpp"
#include "store/file_lock.hpp"
#include "store/time_text.hpp"
#include "sync/merge_log.hpp"
#include "sync/state_file.hpp"
#include "sync/state_lock.hpp"

namespace tarnwick::sync {
namespace {

using system::FileOp;
using testing::answer;
using testing::created;
using testing::kdbx;
using testing::missing;
using testing::ScriptedResponse;
using Responses = std::vector<ScriptedResponse>;

// The ETag is the version of the server's file that the pass compares with the one it recorded.
ScriptedResponse head(std::string etag) { return answer(200, "OK", {{"ETag", std::move(etag)}}); }
ScriptedResponse get(std::string etag, std::string body)
{
    return ScriptedResponse{.headers = {{"ETag", std::move(etag)}}, .body = std::move(body)};
}
// Takes the left side by value and extends that copy, so a script reads in the order of the
// requests it answers.
Responses operator+(Responses a, const Responses& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// An upload over the server's file of version `expected`: PUT, HEAD, MOVE aside, HEAD of the copy
// moved aside, MOVE, HEAD.
Responses upload_over(const std::string& expected, std::string next)
{
    // Both HEADs ahead of the last MOVE answer with the expected version. A different one would
    // mean that somebody else replaced the file meanwhile, and the pass would count as raced.
    return {created(), head(expected), created(), head(expected), created(), head(std::move(next))};
}
// An upload onto an empty server: PUT, HEAD, MOVE, HEAD.
Responses upload_onto_empty(std::string next) { return {created(), missing(), created(), head(std::move(next))}; }

// The same hexadecimal SHA-256 form that the state records for the local file and the host reports
// for its vault.
std::string digest(std::string_view text) { return store::sha256_hex(testing::bytes_of(text)); }

// One database, its state, a stand-in host and the scripted server, set up by a case.
struct Bench {
    testing::ScriptedServer server;
    testing::SyncFiles files;
    testing::FaultPlan plan;  // no faults: it logs the file operations of the pass
    // Needs the server's address and the paths in files, so it has to stay declared after both.
    std::shared_ptr<const Client> client =
        testing::client_for(server.url("/dav/Passwords.kdbx"), files.database(), files.state_file(), 3);
    testing::FakeSyncHost host;

    // The pass runs on the logging operations and on a clock that moves only when a test moves it,
    // so files.now() after a pass is still the time the pass recorded.
    SyncSeams seams() const { return {.files = &plan.ops(), .clock = &files.clock}; }
    SyncState stored() const { return load_sync_state(files.state_file()).value(); }
    std::string local() const { return testing::read_text(files.database()); }
    // The name holds the time of the replacement, so this finds the copy only while the clock
    // stands where it stood during the pass.
    std::filesystem::path backup() const { return files.dir / ("Passwords.backup-" + files.now() + ".kdbx"); }
    std::vector<std::string> methods() const
    {
        std::vector<std::string> sent;
        for (const auto& request : server.requests())
            sent.push_back(request.method);
        return sent;
    }
};

// How the host answers when asked to merge. Refuses and Rekeyed both end in a recorded conflict
// and differ in its rekeyed flag; Unavailable ends the pass with an error.
enum class Merge { Unavailable, Merges, Refuses, Rekeyed };

// One row: the state of both sides before the pass, the host's answers, the server's script, and
// then what must come out. Designated initialisers have to follow the order of declaration, so
// moving a field means reordering the rows that name it.
struct PassCase {
    std::string name;
    std::optional<std::string> local;         // the database file's contents; none: no file
    std::optional<std::string> synced_local;  // last_sync recorded with this content's digest
    std::string synced_version;               // and this server version
    bool vault_open = false;                  // the host's vault is this database, at the file's digest
    // What the host says when asked whether the open vault's key opens the server's copy.
    bool opens_with_key = true;
    std::optional<std::int64_t> missing_for;  // seconds since a pass found the server's file missing
    // On by default, so nearly every row also proves that an outcome clears an old error. A row
    // that must see no write turns it off, because clearing the error would itself write the
    // state.
    bool failed_before = true;                // the state records a failed pass
    Merge merge = Merge::Unavailable;
    Responses responses;
    std::string expected;
    std::vector<std::string> methods;
    // Does nothing by default, so the test can call it for every row without asking whether it is
    // set.
    std::function<void(const Bench&)> check = [](const Bench&) {};
};

// Handed out by the host and compared again in the outcome, which shows that the summary passes
// through unchanged. It has one change and one warning, so the log report must say "1 change".
const MergeSummary merged_summary{{"created entry 0f1e2d3c-0000-4000-8000-000000000001"}, {"a warning"}};

std::vector<PassCase> decision_table()
{
    return {
        {.name = "no file on either side", .responses = {missing()}, .expected = "NoOp", .methods = {"HEAD"},
         .check = [](const Bench& b) { EXPECT_FALSE(std::filesystem::exists(b.files.database())); }},
        {.name = "both sides as recorded", .local = "mine", .synced_local = "mine", .synced_version = "\"v2\"",
         .failed_before = false, .responses = {head("\"v2\"")}, .expected = "NoOp", .methods = {"HEAD"},
         .check = [](const Bench& b) {
             // Nothing is written at all.
             EXPECT_EQ(b.plan.count(FileOp::Write), 0);
             EXPECT_EQ(b.plan.count(FileOp::Rename), 0);
         }},
        {.name = "first pass onto an empty server", .local = "mine", .responses = Responses{missing()} + upload_onto_empty("\"v3\""),
         .expected = "Uploaded", .methods = {"HEAD", "PUT", "HEAD", "MOVE", "HEAD"},
         .check = [](const Bench& b) {
             // With no last_sync there is no earlier server file that could be in the middle of an
             // upload, so the empty address is filled at once, without the ten seconds' wait.
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v3\"", digest("mine"), b.files.now()}));
             // Nothing lay on the server, so nothing was moved aside and there is no backup name
             // to record.
             EXPECT_EQ(b.stored().remote_backups, std::vector<std::string>{});
         }},
        // An empty address is most often another computer's upload under way (its file moved
        // aside): nothing is moved into it until it has been empty for ten seconds.
        {.name = "the server lost its file", .local = "mine", .synced_local = "mine", .synced_version = "\"v2\"",
         .responses = {missing(), missing(), missing()}, .expected = "Raced", .methods = {"HEAD", "HEAD", "HEAD"},
         .check = [](const Bench& b) {
             // Each of the three attempts ends at its HEAD. The first sighting is stored for later
             // passes to measure from, while last_sync keeps its old version and time.
             EXPECT_EQ(b.stored().missing_since, b.files.now());
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v2\"", digest("mine"), "20250101T000000.000Z"}));
         }},
        {.name = "the server lost its file nine seconds ago", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v2\"", .missing_for = 9, .responses = {missing(), missing(), missing()},
         .expected = "Raced", .methods = {"HEAD", "HEAD", "HEAD"},
         .check = [](const Bench& b) { EXPECT_NE(b.stored().missing_since, b.files.now()); }},
        {.name = "the server lost its file ten seconds ago", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v2\"", .missing_for = 10, .responses = Responses{missing()} + upload_onto_empty("\"v3\""),
         .expected = "Uploaded", .methods = {"HEAD", "PUT", "HEAD", "MOVE", "HEAD"},
         .check = [](const Bench& b) {
             // Ten seconds are enough and nine are not, as the row above shows. Once the upload
             // stands, the mark is dropped, so that a later gap is timed afresh.
             EXPECT_FALSE(b.stored().missing_since);
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v3\"", digest("mine"), b.files.now()}));
         }},
        {.name = "the server's file is back", .local = "mine", .synced_local = "mine", .synced_version = "\"v2\"",
         .missing_for = 3, .failed_before = false, .responses = {head("\"v2\"")}, .expected = "NoOp",
         .methods = {"HEAD"}, .check = [](const Bench& b) { EXPECT_FALSE(b.stored().missing_since); }},
        {.name = "only the local file changed", .local = "mine", .synced_local = "older", .synced_version = "\"v2\"",
         .responses = Responses{head("\"v2\"")} + upload_over("\"v2\"", "\"v3\""), .expected = "Uploaded",
         .methods = {"HEAD", "PUT", "HEAD", "MOVE", "HEAD", "MOVE", "HEAD"},
         .check = [](const Bench& b) {
             // Request 0 is the HEAD that found the server unchanged; request 1 is the PUT, which
             // carries the local file's bytes.
             EXPECT_EQ(b.server.requests()[1].body, "mine");
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v3\"", digest("mine"), b.files.now()}));
             // The server's earlier file was moved aside, not overwritten, and its name is kept in
             // the state.
             EXPECT_EQ(b.stored().remote_backups.size(), 1u);
         }},
        {.name = "only the server changed, no vault open", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v1\"", .responses = {head("\"v2\""), get("\"v2\"", kdbx("theirs")), head("\"v2\"")},
         .expected = "Downloaded", .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) {
             // The server's copy takes the database's place, and the replaced bytes stay in a
             // backup beside it.
             EXPECT_EQ(b.local(), kdbx("theirs"));
             EXPECT_EQ(testing::read_text(b.backup()), "mine");
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v2\"", digest(kdbx("theirs")), b.files.now()}));
             // With no vault open, no key could be tried on the copy, so the state records since
             // when it has been unverified. In the next row a key check passes and the mark stays
             // unset.
             EXPECT_EQ(b.stored().unverified_since, b.files.now());
             EXPECT_EQ(b.host.key_checks, 0);
             // The host is told about the replaced file even though it has no vault open.
             EXPECT_EQ(b.host.reloads, 1);
         }},
        {.name = "only the server changed, vault open", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v1\"", .vault_open = true, .responses = {head("\"v2\""), get("\"v2\"", kdbx("theirs"))},
         .expected = "Downloaded", .methods = {"HEAD", "GET"},
         .check = [](const Bench& b) {
             EXPECT_EQ(b.local(), kdbx("theirs"));
             // The key opened the copy, which settles that it is the same database. No second HEAD
             // is sent here, unlike in the row without a vault.
             EXPECT_EQ(b.stored().unverified_since, std::nullopt);
             EXPECT_EQ(b.host.key_checks, 1);
             EXPECT_EQ(b.host.reloads, 1);
         }},
        {.name = "the server changed to the same bytes", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v1\"", .vault_open = true, .responses = {head("\"v2\""), get("\"v2\"", "mine")},
         .expected = "StateRecorded", .methods = {"HEAD", "GET"},
         .check = [](const Bench& b) {
             // Not replaced by itself: no backup copy, no reload.
             EXPECT_EQ(b.files.dir.names(), (std::vector<std::string>{"Passwords.kdbx", "sync"}));
             // Equal digests end the attempt before the file is touched; the directory has no lock
             // file either, because no replacement was begun. Only the new server version has to
             // be recorded.
             EXPECT_EQ(b.host.reloads, 0);
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v2\"", digest("mine"), b.files.now()}));
         }},
        {.name = "the server's copy has another master key", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v1\"", .vault_open = true, .opens_with_key = false,
         .responses = {head("\"v2\""), get("\"v2\"", "theirs"), head("\"v2\"")}, .expected = "ConflictDetected",
         .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) {
             // A copy that the open key does not open must not replace the database, even though
             // the local file has not changed since the last sync.
             const SyncState state = b.stored();
             ASSERT_TRUE(state.conflict);
             EXPECT_TRUE(state.conflict->rekeyed);
             EXPECT_EQ(testing::read_text(state.conflict->sidecar_path), "theirs");
             EXPECT_EQ(b.local(), "mine");
             // A conflict is not a sync: the record still names version "v1" with its old time,
             // while the server's bytes wait in the copy beside the database.
             EXPECT_EQ(state.last_sync, (SyncRecord{"\"v1\"", digest("mine"), "20250101T000000.000Z"}));
         }},
        {.name = "no local file, the server has one", .responses = {head("\"v2\""), get("\"v2\"", kdbx("theirs")), head("\"v2\"")},
         .expected = "Downloaded", .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) {
             EXPECT_EQ(b.local(), kdbx("theirs"));
             // There was no file to replace, so no backup appears. The lock file taken for the
             // replacement stays behind after the pass.
             EXPECT_EQ(b.files.dir.names(),
                       (std::vector<std::string>{"Passwords.kdbx", "Passwords.kdbx.lock-twk", "sync"}));
         }},
        {.name = "first pass, the server holds the same bytes", .local = "mine",
         .responses = {head("\"v2\""), get("\"v2\"", "mine")}, .expected = "StateRecorded", .methods = {"HEAD", "GET"},
         .check = [](const Bench& b) {
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v2\"", digest("mine"), b.files.now()}));
         }},
        {.name = "first pass, a different server copy, no vault open", .local = "mine",
         .responses = {head("\"v2\""), get("\"v2\"", "theirs")},
         .expected = "error: the database is not available: the database is locked or another one is open",
         .methods = {"HEAD", "GET"},
         .check = [](const Bench& b) {
             // Without a last_sync nothing tells which side is newer, so differing bytes call for
             // a merge. The host cannot merge without the vault; its reason ends up in the error
             // and neither file is changed.
             EXPECT_EQ(b.local(), "mine");
             EXPECT_FALSE(b.stored().last_sync);
             EXPECT_EQ(b.stored().last_error->message,
                       "the database is not available: the database is locked or another one is open");
         }},
        {.name = "both changed and merged", .local = "mine", .synced_local = "older", .synced_version = "\"v1\"",
         .vault_open = true, .merge = Merge::Merges,
         .responses = Responses{head("\"v2\""), get("\"v2\"", "theirs")} + upload_over("\"v2\"", "\"v3\""),
         .expected = "Merged", .methods = {"HEAD", "GET", "PUT", "HEAD", "MOVE", "HEAD", "MOVE", "HEAD"},
         .check = [](const Bench& b) {
             // After the HEAD and the GET, request 2 is the PUT. It carries the merge result, and
             // the digest of that same result goes into last_sync.
             EXPECT_EQ(b.server.requests()[2].body, "merged");
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v3\"", digest("merged"), b.files.now()}));
             // The report names "v2", the version that was merged in, not "v3", which the upload
             // produced.
             EXPECT_EQ(testing::read_text(merge_log_path(b.files.state_file())),
                       b.files.now() + " merged remote \"v2\": 1 change\n"
                                       "  created entry 0f1e2d3c-0000-4000-8000-000000000001\n"
                                       "  warning: a warning\n");
         }},
        {.name = "both changed, the merge's upload races once", .local = "mine", .synced_local = "older",
         .synced_version = "\"v1\"", .vault_open = true, .merge = Merge::Merges,
         .responses = Responses{head("\"v2\""), get("\"v2\"", "theirs"), created(), head("\"v5\""),
                                answer(204, "No Content")} +
                      Responses{head("\"v5\""), get("\"v5\"", "theirs, again")} + upload_over("\"v5\"", "\"v6\""),
         .expected = "Merged",
         .methods = {"HEAD", "GET", "PUT", "HEAD", "DELETE", "HEAD", "GET", "PUT", "HEAD", "MOVE", "HEAD", "MOVE",
                     "HEAD"},
         .check = [](const Bench& b) {
             // The first PUT is followed by a HEAD that shows "v5" where "v2" was expected, so the
             // upload is deleted and the attempt begins again. The second attempt fetches "v5" and
             // merges that, which makes two merges.
             EXPECT_EQ(b.host.merges, 2);
             // One report, of the merge that stood.
             EXPECT_EQ(testing::read_text(merge_log_path(b.files.state_file())).find("merged remote \"v2\""),
                       std::string::npos);
             // The report has to wait until the upload stands. Written right after merging, it
             // would also list the "v2" merge that was thrown away.
             EXPECT_NE(testing::read_text(merge_log_path(b.files.state_file())).find("merged remote \"v5\""),
                       std::string::npos);
         }},
        {.name = "both changed, the merge refused", .local = "mine", .synced_local = "older",
         .synced_version = "\"v1\"", .vault_open = true, .merge = Merge::Refuses,
         .responses = {head("\"v2\""), get("\"v2\"", "theirs"), head("\"v2\"")}, .expected = "ConflictDetected",
         .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) {
             const SyncState state = b.stored();
             ASSERT_TRUE(state.conflict);
             // The key fitted and the merge itself was refused, so the conflict is not marked as
             // rekeyed.
             EXPECT_FALSE(state.conflict->rekeyed);
             EXPECT_EQ(state.conflict->detected_at, b.files.now());
             EXPECT_EQ(testing::read_text(state.conflict->sidecar_path), "theirs");
             EXPECT_EQ(b.local(), "mine");
             // A conflict is an outcome, not a failure, so the error seeded before the pass is
             // gone.
             EXPECT_FALSE(state.last_error);
         }},
        {.name = "both changed, the server's copy rekeyed", .local = "mine", .synced_local = "older",
         .synced_version = "\"v1\"", .vault_open = true, .merge = Merge::Rekeyed,
         .responses = {head("\"v2\""), get("\"v2\"", "theirs"), head("\"v2\"")}, .expected = "ConflictDetected",
         .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) { EXPECT_TRUE(b.stored().conflict->rekeyed); }},
        // A 200 whose body is no database (an error page, a listing) replaces nothing, with or
        // without a vault open, and nothing is recorded as synced.
        {.name = "the server's copy is no KDBX file, no vault open", .local = "mine", .synced_local = "mine",
         .synced_version = "\"v1\"", .responses = {head("\"v2\""), get("\"v2\"", "<html>Sign in</html>"), head("\"v2\"")},
         .expected = "error: the server's copy http://SERVER/dav/Passwords.kdbx does not begin with a KDBX "
                     "signature: it does not replace the database",
         .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) {
             EXPECT_EQ(b.local(), "mine");
             // The lock file shows that the pass had begun to replace the database when it
             // stopped; the missing backup shows that it stopped before changing anything.
             EXPECT_EQ(b.files.dir.names(), (std::vector<std::string>{"Passwords.kdbx", "Passwords.kdbx.lock-twk", "sync"}));
             // Were "v2" recorded here, the next pass would take the server's page for a synced
             // copy and could upload or skip on the strength of it.
             EXPECT_EQ(b.stored().last_sync, (SyncRecord{"\"v1\"", digest("mine"), "20250101T000000.000Z"}));
             EXPECT_EQ(b.host.reloads, 0);
         }},
        {.name = "the server's copy is no KDBX file, no local file", .responses = {head("\"v2\""), get("\"v2\"", ""), head("\"v2\"")},
         .expected = "error: the server's copy http://SERVER/dav/Passwords.kdbx does not begin with a KDBX "
                     "signature: it does not replace the database",
         .methods = {"HEAD", "GET", "HEAD"},
         .check = [](const Bench& b) { EXPECT_FALSE(std::filesystem::exists(b.files.database())); }},
        {.name = "three raced attempts", .local = "mine", .synced_local = "older", .synced_version = "\"v2\"",
         .responses = Responses{head("\"v2\""), created(), head("\"v9\""), answer(204, "No Content")} +
                      Responses{head("\"v2\""), created(), head("\"v9\""), answer(204, "No Content")} +
                      Responses{head("\"v2\""), created(), head("\"v9\""), answer(204, "No Content")},
         .expected = "Raced",
         .methods = {"HEAD", "PUT", "HEAD", "DELETE", "HEAD", "PUT", "HEAD", "DELETE", "HEAD", "PUT", "HEAD",
                     "DELETE"},
         .check = [](const Bench& b) {
             // Each attempt sends HEAD, PUT, HEAD and DELETE, because the second HEAD shows "v9"
             // instead of "v2". After the third the pass gives up without an error, leaving the
             // next one to try again.
             EXPECT_FALSE(b.stored().last_error);
             // Each upload that lost its race was deleted by the same attempt, so there is no
             // leftover for a later pass to clean up.
             EXPECT_FALSE(b.stored().pending_upload);
             EXPECT_EQ(b.stored().last_sync->remote_version, "\"v2\"");
         }},
    };
}

TEST(SyncPass, DecisionTable)
{
    // Every row gets its own server, directory, clock and host, so no row depends on what an
    // earlier one left.
    for (const PassCase& c : decision_table()) {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.local)
            testing::write_file(bench.files.database(), *c.local);
        SyncState before;
        // The digest decides whether the local file counts as changed: "older" against a file
        // holding "mine" does, "mine" against "mine" does not. The fixed old time lets a check
        // tell a kept record from a rewritten one.
        if (c.synced_local)
            before.last_sync = SyncRecord{c.synced_version, digest(*c.synced_local), "20250101T000000.000Z"};
        // Counted back from the bench's clock: 9 gives a time nine seconds before the pass, still
        // short of the ten it waits for.
        if (c.missing_for)
            before.missing_since = store::time_text(
                *kdbxmill::Timestamp::from_unix(bench.files.clock.now().unix_seconds() - *c.missing_for));
        if (c.failed_before)
            before.last_error = ErrorRecord{"20250101T000000.000Z", "http: timed out"};
        // Saved without the bench's plan, so that the counts in the plan hold only what the pass
        // itself did.
        ASSERT_TRUE(save_sync_state(bench.files.state_file(), before));
        // A vault digest equal to the file's means that the host is up to date and need not reload
        // first. Reading *c.local requires a row with vault_open to set local as well, and each
        // such row does.
        if (c.vault_open)
            bench.host.vault_digest = digest(*c.local);
        // Capturing the row by reference is fine here: the table outlives the loop, and the host
        // holding the lambda goes at the end of each turn.
        bench.host.opens = [&c](auto) { return c.opens_with_key; };
        bench.host.merge = [&c](std::span<const std::uint8_t>) -> kdbxmill::Result<MergedRemote, MergeRefusal> {
            switch (c.merge) {
            case Merge::Merges: return MergedRemote{testing::bytes_of("merged"), merged_summary};
            case Merge::Refuses: return kdbxmill::fail(MergeRefusal{MergeRefusal::Refused{"merge: no"}});
            case Merge::Rekeyed: return kdbxmill::fail(MergeRefusal{MergeRefusal::Rekeyed{}});
            // Leaves the switch for the return below it, which gives the reason that the error
            // rows expect to read in the message.
            case Merge::Unavailable: break;
            }
            return kdbxmill::fail(
                MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}});
        };
        // Answers are queued in the order in which the pass is expected to ask, so a request too
        // many or out of place also shifts the answers after it.
        for (const ScriptedResponse& response : c.responses)
            bench.server.respond_with(response);

        const auto result = sync_pass(*bench.client, bench.host, bench.seams());
        std::string expected = c.expected;
        // The server's address is known only once it runs, so the placeholder is replaced here;
        // the path after it in the expected text stays as written.
        if (const auto at = expected.find("http://SERVER"); at != std::string::npos)
            expected.replace(at, std::string_view("http://SERVER").size(), bench.server.url(""));
        EXPECT_EQ(testing::outcome_name(result), expected);
        EXPECT_EQ(bench.methods(), c.methods);
        // The stored message must match the returned one word for word. For any outcome, Raced and
        // ConflictDetected included, there must be no error left, even where the row began with
        // one.
        if (c.expected.starts_with("error: "))
            EXPECT_EQ(bench.stored().last_error, (ErrorRecord{bench.files.now(), result.error().message()}));
        else
            EXPECT_FALSE(bench.stored().last_error);
        c.check(bench);
        if (result && result->tag() == SyncOutcome::Tag::Merged)
            EXPECT_EQ(result->get<SyncOutcome::Merged>()->summary, merged_summary);
        // The path given to the caller has to be the one in the state, since a later pass or
        // resolution knows the copy only from there.
        if (result && result->tag() == SyncOutcome::Tag::ConflictDetected)
            EXPECT_EQ(result->get<SyncOutcome::ConflictDetected>()->copy, bench.stored().conflict->sidecar_path);
    }
}

TEST(SyncPass, ARecordedConflictWaitsAfterThePendingUploadIsCleaned)
{
    Bench bench;
    testing::write_file(bench.files.database(), "mine");
    SyncState before;
    before.conflict = ConflictInfo{bench.files.dir / "Passwords.conflict-20250101T000000.000Z.kdbx",
                                   "20250101T000000.000Z", false};
    // The name of an upload that an earlier pass left on the server. It is deleted even though the
    // conflict keeps the pass from syncing.
    before.pending_upload = "Passwords.kdbx.sync-20250101T000000.000Z";
    ASSERT_TRUE(save_sync_state(bench.files.state_file(), before));
    // One answer for two passes: the first deletes the leftover and forgets its name, so the
    // second has nothing to ask of the server.
    bench.server.respond_with(answer(204, "No Content"));
    for (int pass = 0; pass < 2; ++pass) {
        const auto result = sync_pass(*bench.client, bench.host, bench.seams());
        EXPECT_EQ(testing::outcome_name(result), "ConflictPending");
    }
    EXPECT_EQ(bench.methods(), std::vector<std::string>{"DELETE"});
    // The rest of the state, the conflict included, must come through both passes unchanged.
    before.pending_upload.reset();
    EXPECT_EQ(bench.stored(), before);
}

TEST(SyncPass, AnotherPassHoldingTheStateLockMakesItBusy)
{
    Bench bench;
    testing::write_file(bench.files.database(), "mine");
    SyncState before;
    before.last_error = ErrorRecord{"20250101T000000.000Z", "http: timed out"};
    ASSERT_TRUE(save_sync_state(bench.files.state_file(), before));
    // Kept in a named object so that the lock is held while the pass runs.
    const store::FileLock held = lock_state_dir(bench.files.state_file()).value();
    const auto result = sync_pass(*bench.client, bench.host, bench.seams());
    EXPECT_EQ(testing::outcome_name(result), "Busy");
    EXPECT_EQ(bench.server.requests().size(), 0u);
    // The seeded error must still be there. A pass that did not get the lock may not write the
    // state, not even to clear an error, since the holder may be writing it.
    EXPECT_EQ(bench.stored(), before);
}

TEST(SyncPass, ASaveDuringADownloadRacesAndTheNextAttemptMerges)
{
    Bench bench;
    testing::write_file(bench.files.database(), "mine");
    SyncState before;
    before.last_sync = SyncRecord{"\"v1\"", digest("mine"), "20250101T000000.000Z"};
    ASSERT_TRUE(save_sync_state(bench.files.state_file(), before));
    // The vault matches the file and the file matches last_sync, so the first attempt sees a
    // change on the server only and sets out to download.
    bench.host.vault_digest = digest("mine");
    bench.host.merge = [](auto) -> kdbxmill::Result<MergedRemote, MergeRefusal> {
        return MergedRemote{testing::bytes_of("merged"), {}};
    };
    // The application saves the database while the server's copy is on its way.
    bench.plan.before_each([&](const system::FileCall& call) -> std::optional<int> {
        // Taking the database's lock is the last moment before the replacement, so the save lands
        // after the pass has read the file. The two other conditions let it happen once: after the
        // write, the file no longer holds "mine".
        if (call.op == FileOp::Lock && call.path.native().ends_with(".lock-twk") && bench.host.reloads == 0 &&
            bench.local() == "mine") {
            testing::write_file(bench.files.database(), "saved meanwhile");
        }
        // No error number means that the call goes ahead as usual; the hook only slips the save in
        // before it.
        return std::nullopt;
    });
    // The first attempt finds the file changed under the lock and stops without another request.
    // The second sees both sides changed and merges, and its upload then finds "v2" still in
    // place.
    const Responses attempts = Responses{head("\"v2\""), get("\"v2\"", "theirs"), head("\"v2\""), get("\"v2\"", "theirs")};
    for (const auto& response : attempts + upload_over("\"v2\"", "\"v3\""))
        bench.server.respond_with(response);
    const auto result = sync_pass(*bench.client, bench.host, bench.seams());
    EXPECT_EQ(testing::outcome_name(result), "Merged");
    EXPECT_EQ(bench.methods(),
              (std::vector<std::string>{"HEAD", "GET", "HEAD", "GET", "PUT", "HEAD", "MOVE", "HEAD", "MOVE", "HEAD"}));
    EXPECT_EQ(bench.local(), "saved meanwhile");
    EXPECT_EQ(bench.host.merges, 1);
}

TEST(SyncPass, FailuresAreRecordedAndNeverRetried)
{
    Bench bench;
    testing::write_file(bench.files.database(), "mine");
    bench.server.respond_with(answer(503, "Service Unavailable"));
    const auto result = sync_pass(*bench.client, bench.host, bench.seams());
    EXPECT_EQ(testing::outcome_name(result), "error: webdav: 503 Service Unavailable for " + bench.server.url("/dav/Passwords.kdbx"));
    // A raced attempt is repeated, an error is not: the 503 ends the pass after a single HEAD.
    EXPECT_EQ(bench.methods(), std::vector<std::string>{"HEAD"});
    EXPECT_EQ(bench.stored().last_error, (ErrorRecord{bench.files.now(), result.error().message()}));

    // A reload that fails ends the pass before the server is asked.
    bench.host.vault_digest = "00";
    bench.host.reload_error = SyncError{SyncError::State{"the database was locked because it could not be reopened: x"}};
    EXPECT_EQ(testing::outcome_name(sync_pass(*bench.client, bench.host, bench.seams())),
              "error: sync state: the database was locked because it could not be reopened: x");
    // Still only the HEAD of the first pass: an outdated vault must not be compared with the
    // server or merged.
    EXPECT_EQ(bench.server.requests().size(), 1u);

    // A database file that cannot be read.
    bench.host.vault_digest.reset();
    bench.plan.fail(FileOp::Read, "Passwords.kdbx", EIO);
    EXPECT_EQ(testing::outcome_name(sync_pass(*bench.client, bench.host, bench.seams())), "error: Input/output error (os error 5)");
}

TEST(SyncPass, RunSyncTellsResolutionsFromPasses)
{
    Bench bench;
    testing::write_file(bench.files.database(), "mine");
    // No conflict is recorded, so there is nothing to resolve. A request mistaken for an ordinary
    // pass would have asked the server and shown up in the count below.
    for (const SyncRequest request : {SyncRequest::ResolveMine, SyncRequest::ResolveTheirs})
        EXPECT_EQ(testing::outcome_name(run_sync(*bench.client, bench.host, request, bench.seams())), "NoOp");
    EXPECT_EQ(bench.server.requests().size(), 0u);
    for (const SyncRequest request : {SyncRequest::Automatic, SyncRequest::SyncNow, SyncRequest::AfterResume}) {
        // The script of a first pass onto an empty server: HEAD, PUT, HEAD, MOVE, HEAD.
        bench.server.respond_with(missing());
        bench.server.respond_with(created());
        bench.server.respond_with(missing());
        bench.server.respond_with(created());
        bench.server.respond_with(head("\"v1\""));
        EXPECT_EQ(testing::outcome_name(run_sync(*bench.client, bench.host, request, bench.seams())), "Uploaded");
        // Makes the next request a first pass again. With "v1" left in last_sync, the empty
        // address would look like a file gone missing, and the pass would end in Raced instead of
        // uploading.
        std::filesystem::remove(bench.files.state_file());
    }
}

}  // namespace
}  // namespace tarnwick::sync
