// The upload step against the scripted server: the exact requests of each road and the state file
// it leaves.

#include "sync/upload.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "store/digest.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::sync {
namespace {

using testing::answer;
using testing::created;
using testing::HttpHeader;
using testing::missing;
using testing::outcome;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using testing::tagged;

ScriptedResponse no_content() { return answer(204, "No Content"); }
// 412 is the answer a MOVE gets when its If-Match no longer holds, or when "Overwrite: F" meets a
// file at the destination. The upload treats it as a race, not as an error.
ScriptedResponse refused() { return answer(412, "Precondition Failed"); }
ScriptedResponse failed() { return answer(500, "Internal Server Error"); }

// Sets both fields to the same text, quotes included. A weak ETag or a date is written as
// RemoteVersion{value, std::nullopt} instead, which leaves nothing to send as If-Match.
RemoteVersion strong(std::string etag) { return RemoteVersion{etag, etag}; }

// Each test queues the server's answers in the order the requests will come, runs the upload on
// `state`, then compares the request log and the state file with what it expects. The log grows
// over the whole test, so tests that loop note its size first and look at the part behind it.
class Upload : public ::testing::Test {
protected:
    // `keep` is the number of backups that may stay on the server after an upload. The name goes
    // into the address unchanged, so it must already be valid in a URL.
    std::shared_ptr<const Client> keeping(std::size_t keep, std::string_view name = "Passwords.kdbx") const
    {
        return testing::client_for(server.url("/dav/") + std::string(name), files.database(), files.state_file(), keep);
    }
    // Each request as "METHOD target", followed by the headers that steer a MOVE.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        for (const auto& request : server.requests()) {
            std::string line = request.method + " " + request.target;
            // The headers are added in this fixed order, and an absent one adds nothing. Comparing
            // whole lines therefore also proves that a header was not sent, such as If-Match on
            // the final MOVE.
            for (const char* name : {"Destination", "Overwrite", "If-Match"})
                if (const auto value = request.header(name))
                    line += fmt::format(" {}: {}", name, *value);
            lines.push_back(std::move(line));
        }
        return lines;
    }
    // The requests from the n-th on.
    std::vector<std::string> sent_from(std::size_t first) const
    {
        const auto lines = sent();
        // The check keeps the iterator inside the list: when fewer requests came than expected,
        // the result is empty and the comparison fails in the ordinary way.
        return first < lines.size() ? std::vector(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end())
                                    : std::vector<std::string>{};
    }
    // The fixture's clock stands still until a test advances it. The names below are computed
    // afresh on each call, so they match what the upload used only as long as the clock has not
    // moved since.
    std::string t() const { return files.now(); }
    // File name, ".sync-", time stamp, "-" and the first 16 hex digits of the digest of the new
    // bytes: at the clock's start, "Passwords.kdbx.sync-20231114T221320.000Z-" and 16 digits.
    std::string temporary() const { return "Passwords.kdbx.sync-" + t() + "-" + store::sha256_hex(bytes).substr(0, 16); }
    // The stamp goes before the extension, so a backup still ends in ".kdbx".
    std::string backup() const { return "Passwords.backup-" + t() + ".kdbx"; }
    // The full address, as the Destination header and the error messages give it; the request
    // targets in sent() hold just the path.
    std::string at(std::string_view name) const { return server.url("/dav/") + std::string(name); }
    // Reads the state back from disk, which is what a later run would start from. The copy in
    // memory is compared separately where both matter.
    SyncState stored() const { return load_sync_state(files.state_file()).value(); }
    auto upload(const std::optional<RemoteVersion>& expected, std::size_t keep = 3)
    {
        // `state` is updated in place as well as saved. A plain RemoteVersion carries no digest of
        // the old bytes, so tests that need one call upload_database themselves.
        return upload_database(*keeping(keep), state, bytes, expected, files.seams());
    }

    ScriptedServer server;
    testing::SyncFiles files;
    // Starts empty. Tests that run several cases reset it, or the backups listed by one case would
    // show up in the next.
    SyncState state;
    const std::vector<std::uint8_t> bytes = testing::bytes_of("new database");
};

TEST_F(Upload, OverAnExistingFileTheOldOneIsMovedAsideUnderItsETag)
{
    // In order: the PUT of the temporary file, the HEAD of the database, the move aside, the HEAD
    // of the copy moved aside, the move into place and the HEAD that reads the new version.
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\"")})
        server.respond_with(response);
    const auto uploaded = upload(strong("\"v1\""));
    ASSERT_EQ(outcome(uploaded), "ok");
    EXPECT_EQ(*uploaded, SyncOutcome::Uploaded{});
    // The database address is never written by the PUT: the new bytes arrive under the temporary
    // name and get there by a MOVE. If-Match ties the move aside to the version that was seen, and
    // "Overwrite: F" keeps the last MOVE from replacing a file that appeared in the gap.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "PUT /dav/" + temporary(),
                          "HEAD /dav/Passwords.kdbx",
                          "MOVE /dav/Passwords.kdbx Destination: " + at(backup()) + " Overwrite: T If-Match: \"v1\"",
                          "HEAD /dav/" + backup(),
                          "MOVE /dav/" + temporary() + " Destination: " + at("Passwords.kdbx") + " Overwrite: F",
                          "HEAD /dav/Passwords.kdbx",
                      }));
    EXPECT_EQ(server.requests().front().body, "new database");

    // The whole state is compared, so this also shows that pending_upload is empty again once the
    // temporary file has become the database. The new version stands both in last_sync and in
    // unconfirmed_version.
    SyncState expected;
    expected.last_sync = SyncRecord{"\"v2\"", store::sha256_hex(bytes), t()};
    expected.remote_backups = {backup()};
    expected.unconfirmed_version = "\"v2\"";
    EXPECT_EQ(state, expected);
    EXPECT_EQ(stored(), expected);
}

TEST_F(Upload, OntoAnEmptyServerNothingIsMovedAside)
{
    // The 404 to the HEAD agrees with the expected std::nullopt. With no old file there is nothing
    // to move aside or check, so four requests are enough instead of six.
    for (auto response : {created(), missing(), created(), tagged("\"v1\"")})
        server.respond_with(response);
    ASSERT_EQ(outcome(upload(std::nullopt)), "ok");
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "PUT /dav/" + temporary(),
                          "HEAD /dav/Passwords.kdbx",
                          "MOVE /dav/" + temporary() + " Destination: " + at("Passwords.kdbx") + " Overwrite: F",
                          "HEAD /dav/Passwords.kdbx",
                      }));
    EXPECT_EQ(stored().remote_backups, std::vector<std::string>{});
    EXPECT_EQ(stored().last_sync, (SyncRecord{"\"v1\"", store::sha256_hex(bytes), t()}));
}

TEST_F(Upload, KeepingNoBackupsDeletesTheOneJustMade)
{
    // One backup from before plus the one this upload makes: with `keep` at 0, both have to go.
    state.remote_backups = {"Passwords.backup-20250301T101500.250Z.kdbx"};
    // The first six answers serve the upload, the last two the DELETEs. The second DELETE gets a
    // 404, and its name still leaves the list, because a file that is already gone counts as
    // deleted.
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\""),
                          no_content(), missing()})
        server.respond_with(response);
    ASSERT_EQ(outcome(upload(strong("\"v1\""), 0)), "ok");
    const auto lines = sent();
    ASSERT_EQ(lines.size(), 8u);
    // Indexes 0 to 5 are the upload itself. Pruning starts after the new file is in place, so the
    // old copies are still there if an earlier step fails.
    EXPECT_EQ(lines[6], "DELETE /dav/Passwords.backup-20250301T101500.250Z.kdbx");
    EXPECT_EQ(lines[7], "DELETE /dav/" + backup());
    EXPECT_EQ(stored().remote_backups, std::vector<std::string>{});
}

TEST_F(Upload, PruningDeletesTheOldestInListOrder)
{
    const std::vector<std::string> listed = {
        "Passwords.backup-20250301T101501.000Z.kdbx",
        "Passwords.backup-20250301T101502.000Z.kdbx",
        "Passwords.backup-20250301T101503.000Z.kdbx",
        "Passwords.backup-20250301T101504.000Z.kdbx",
    };
    // Four listed backups and the new one make five. Keeping three means two DELETEs, taken from
    // the front of the list, while the new name is added at the end.
    state.remote_backups = listed;
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\""),
                          no_content(), no_content()})
        server.respond_with(response);
    ASSERT_EQ(outcome(upload(strong("\"v1\""), 3)), "ok");
    EXPECT_EQ(sent_from(6),
              (std::vector<std::string>{"DELETE /dav/" + listed[0], "DELETE /dav/" + listed[1]}));
    EXPECT_EQ(stored().remote_backups, (std::vector{listed[2], listed[3], backup()}));
}

TEST_F(Upload, AFailedDeleteStopsPruningButNotTheUpload)
{
    state.remote_backups = {"Passwords.backup-20250301T101501.000Z.kdbx", "Passwords.backup-20250301T101502.000Z.kdbx",
                            "Passwords.backup-20250301T101503.000Z.kdbx", "Passwords.backup-20250301T101504.000Z.kdbx"};
    // Copied before the upload, which changes state.remote_backups in place.
    std::vector<std::string> listed = state.remote_backups;
    // The seventh answer fails the first DELETE. Two would be due here, as five backups stand
    // against a limit of three.
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\""), failed()})
        server.respond_with(response);
    const auto uploaded = upload(strong("\"v1\""), 3);
    ASSERT_EQ(outcome(uploaded), "ok");
    EXPECT_EQ(*uploaded, SyncOutcome::Uploaded{});
    // Six requests for the upload and one DELETE: after the failure the second one is not tried.
    EXPECT_EQ(sent().size(), 7u);
    // All five names stay listed, the one whose DELETE failed included, so that a later prune can
    // still find them.
    listed.push_back(backup());
    EXPECT_EQ(stored().remote_backups, listed);
}

TEST_F(Upload, WithoutAStrongETagTheMoveAsideHasNoPrecondition)
{
    const std::string modified = "Sat, 01 Mar 2025 10:15:00 GMT";
    // Both responses have a single header, so headers.front() is the version itself: the weak ETag
    // in the first round, the date in the second.
    for (const auto& current : {answer(200, "OK", {{"ETag", "W/\"v1\""}}), answer(200, "OK", {{"Last-Modified", modified}})}) {
        SCOPED_TRACE(current.headers.front().name);
        const std::size_t before = server.requests().size();
        // Five answers, not six: with neither a strong ETag nor a digest there is nothing to
        // compare the moved copy with, so its check is left out.
        for (auto response : {created(), current, created(), created(), tagged("\"v2\"")})
            server.respond_with(response);
        const RemoteVersion expected{current.headers.front().value, std::nullopt};
        ASSERT_EQ(outcome(upload(expected)), "ok");
        // The third request of the round. If-Match compares strongly and a weak tag would never
        // match, so the MOVE goes without it.
        EXPECT_EQ(sent()[before + 2], "MOVE /dav/Passwords.kdbx Destination: " + at(backup()) + " Overwrite: T");
        // A new second gives the next round its own temporary and backup names. The state is
        // carried over, and two backups stay below the limit of three, so no DELETE joins the
        // requests.
        files.clock.advance(std::chrono::seconds(1));
    }
}

// Raced is a result and not an error: the upload removes its temporary file and leaves the
// server's file to the caller. Each case places the change at another point, and the later it
// comes, the more requests precede the final DELETE.
TEST_F(Upload, AChangeOnTheServerMakesTheUploadStandBack)
{
    struct Case {
        std::string_view what;
        std::optional<RemoteVersion> expected;
        std::vector<ScriptedResponse> answers;
        std::vector<std::string_view> methods;
        std::vector<std::string> backups;  // listed afterwards
    };
    // The name backup() gives at the clock's start, written out. It holds for each round because
    // this test does not advance the clock.
    const std::string made = "Passwords.backup-20231114T221320.000Z.kdbx";
    // A difference at the HEAD ends the upload before a backup name is listed. Once the move aside
    // has been tried the name stays listed, even if the server refused it with 412. In the
    // vanished case the DELETE gets a 404, and the outcome is still Raced.
    const Case cases[] = {
        {"another version at the HEAD", strong("\"v1\""), {created(), tagged("\"v9\""), no_content()},
         {"PUT", "HEAD", "DELETE"}, {}},
        {"another client uploaded first", std::nullopt, {created(), tagged("\"v9\""), no_content()},
         {"PUT", "HEAD", "DELETE"}, {}},
        {"the file vanished", strong("\"v1\""), {created(), missing(), missing()}, {"PUT", "HEAD", "DELETE"}, {}},
        {"a change between the HEAD and the move aside", strong("\"v1\""),
         {created(), tagged("\"v1\""), refused(), no_content()}, {"PUT", "HEAD", "MOVE", "DELETE"}, {made}},
        {"a file put at the address after the move aside", strong("\"v1\""),
         {created(), tagged("\"v1\""), created(), tagged("\"v1\""), refused(), no_content()},
         {"PUT", "HEAD", "MOVE", "HEAD", "MOVE", "DELETE"}, {made}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // State and file are both cleared, otherwise the backup listed by one case would be found
        // again in the next one's comparison.
        state = {};
        std::filesystem::remove(files.state_file());
        const std::size_t before = server.requests().size();
        for (const auto& response : c.answers)
            server.respond_with(response);
        const auto raced = upload(c.expected);
        ASSERT_EQ(outcome(raced), "ok");
        EXPECT_EQ(*raced, SyncOutcome::Raced{});
        const auto requests = server.requests();
        // Stops the test on a wrong count, so the loop below cannot index past the end of the log.
        ASSERT_EQ(requests.size(), before + c.methods.size());
        for (std::size_t i = 0; i < c.methods.size(); ++i)
            EXPECT_EQ(requests[before + i].method, c.methods[i]) << i;
        EXPECT_EQ(requests.back().target, "/dav/" + temporary());

        // No last_sync, as nothing was uploaded, and no pending_upload, as the temporary file was
        // deleted.
        SyncState expected;
        expected.remote_backups = c.backups;
        EXPECT_EQ(state, expected);
        EXPECT_EQ(stored(), expected);
    }
}

// Between the HEAD and the move aside another client may write, so the copy is checked once it has
// its backup name. An unchanged, settled strong ETag is proof enough; otherwise the copy is
// downloaded and its digest compared with that of the bytes last known.
TEST_F(Upload, TheCopyMovedAsideIsCheckedToBeTheExpectedOne)
{
    const std::string old_bytes = "old database";
    const std::string digest = store::sha256_hex(testing::bytes_of(old_bytes));
    const std::string modified = "Sat, 01 Mar 2025 10:15:00 GMT";
    const ScriptedResponse weak = answer(200, "OK", {{"ETag", "W/\"v1\""}});
    const ScriptedResponse dated = answer(200, "OK", {{"Last-Modified", modified}});
    // Takes the response by value, so `weak` and `dated` themselves keep their empty bodies and
    // can serve as HEAD answers too.
    const auto body = [](ScriptedResponse response, std::string bytes) {
        response.body = std::move(bytes);
        return response;
    };
    struct Case {
        std::string_view what;
        ExpectedRemote expected;
        ScriptedResponse current;
        std::vector<ScriptedResponse> check;    // the answers to the check's requests
        std::vector<std::string_view> methods;  // the check's requests, of the copy moved aside
    };
    // The second case shows the fallback: v1 was expected and the HEAD gives v7, but the GET
    // returns "old database", whose digest matches, so the upload goes on. Weak, dated and
    // unsettled versions skip the HEAD, since its answer could not prove anything.
    const Case cases[] = {
        {"the same strong ETag", ExpectedRemote(strong("\"v1\""), digest), tagged("\"v1\""), {tagged("\"v1\"")},
         {"HEAD"}},
        {"another strong ETag on the same bytes", ExpectedRemote(strong("\"v1\""), digest), tagged("\"v1\""),
         {tagged("\"v7\""), body(tagged("\"v7\""), old_bytes)}, {"HEAD", "GET"}},
        {"a weak ETag", ExpectedRemote(RemoteVersion{"W/\"v1\"", std::nullopt}, digest), weak,
         {body(weak, old_bytes)}, {"GET"}},
        {"Last-Modified only", ExpectedRemote(RemoteVersion{modified, std::nullopt}, digest), dated,
         {body(dated, old_bytes)}, {"GET"}},
        // Read within the second of the change, as nginx gives it (the modification second and
        // the size): a file written in the same second can carry it too.
        {"a strong ETag read within the second of the change",
         ExpectedRemote(RemoteVersion{.value = "\"v1\"", .strong_etag = "\"v1\"", .settled = false}, digest),
         tagged("\"v1\""), {body(tagged("\"v1\""), old_bytes)}, {"GET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = {};
        const std::size_t before = server.requests().size();
        // The check's answers are queued between the first three and the last two, just where its
        // requests fall.
        for (const auto& response : {created(), c.current, created()})
            server.respond_with(response);
        for (const auto& response : c.check)
            server.respond_with(response);
        for (const auto& response : {created(), tagged("\"v2\"")})
            server.respond_with(response);
        const auto uploaded = upload_database(*keeping(3), state, bytes, c.expected, files.seams());
        ASSERT_EQ(outcome(uploaded), "ok");
        EXPECT_EQ(*uploaded, SyncOutcome::Uploaded{});
        const auto lines = sent_from(before);
        ASSERT_EQ(lines.size(), 5 + c.methods.size());
        std::vector<std::string> check;
        for (const std::string_view method : c.methods)
            check.push_back(fmt::format("{} /dav/{}", method, backup()));
        EXPECT_EQ(std::vector(lines.begin() + 3, lines.end() - 2), check);
        EXPECT_EQ(lines[lines.size() - 2],
                  "MOVE /dav/" + temporary() + " Destination: " + at("Passwords.kdbx") + " Overwrite: F");
        EXPECT_EQ(stored().last_sync, (SyncRecord{"\"v2\"", store::sha256_hex(bytes), t()}));
        files.clock.advance(std::chrono::seconds(1));
    }
}

// Another client's upload that landed after the HEAD was moved aside in place of the expected
// copy: it goes back to the database address, and the upload stands back so that the pass merges
// it.
TEST_F(Upload, AnotherCopyMovedAsideGoesBackAndTheUploadStandsBack)
{
    const std::string digest = store::sha256_hex(testing::bytes_of("old database"));
    const std::string modified = "Sat, 01 Mar 2025 10:15:00 GMT";
    const ScriptedResponse weak = answer(200, "OK", {{"ETag", "W/\"v1\""}});
    const ScriptedResponse dated = answer(200, "OK", {{"Last-Modified", modified}});
    // Gives the response a body whose digest differs from `digest`, while its headers may still
    // look like the expected version.
    const auto racer = [](ScriptedResponse response) {
        response.body = "the other client's database";
        return response;
    };
    struct Case {
        std::string_view what;
        ExpectedRemote expected;
        ScriptedResponse current;
        std::vector<ScriptedResponse> check;
        std::vector<std::string_view> methods;  // the check's requests
        // The answer to the MOVE that returns the copy to the database address; 201 unless a case
        // says otherwise.
        ScriptedResponse moved_back = created();
        // The copy moved aside could not go back: the next attempt settles it first.
        bool left_aside = false;
    };
    // In the first case there is no digest, so a changed ETag settles it after the HEAD and no GET
    // follows. In the last case the ETag is still v1, but it was read too early to count, and the
    // download shows other bytes. The case with refused() finds the address taken again, so the
    // copy has to stay under its backup name.
    const Case cases[] = {
        {"a strong ETag that changed, no digest", strong("\"v1\""), tagged("\"v1\""), {tagged("\"v9\"")}, {"HEAD"}},
        {"a strong ETag that changed, other bytes", ExpectedRemote(strong("\"v1\""), digest), tagged("\"v1\""),
         {tagged("\"v9\""), racer(tagged("\"v9\""))}, {"HEAD", "GET"}},
        {"a weak ETag, other bytes", ExpectedRemote(RemoteVersion{"W/\"v1\"", std::nullopt}, digest), weak,
         {racer(weak)}, {"GET"}},
        {"Last-Modified only, other bytes", ExpectedRemote(RemoteVersion{modified, std::nullopt}, digest), dated,
         {racer(dated)}, {"GET"}},
        {"yet another file at the address", ExpectedRemote(RemoteVersion{modified, std::nullopt}, digest), dated,
         {racer(dated)}, {"GET"}, refused(), true},
        {"the same strong ETag read within the second of the change, other bytes",
         ExpectedRemote(RemoteVersion{.value = "\"v1\"", .strong_etag = "\"v1\"", .settled = false}, digest),
         tagged("\"v1\""), {racer(tagged("\"v1\""))}, {"GET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = {};
        std::filesystem::remove(files.state_file());
        const std::size_t before = server.requests().size();
        for (const auto& response : {created(), c.current, created()})
            server.respond_with(response);
        for (const auto& response : c.check)
            server.respond_with(response);
        // The last two answers: the MOVE back and the DELETE of the temporary file, which is sent
        // even when the MOVE back was refused.
        for (const auto& response : {c.moved_back, no_content()})
            server.respond_with(response);
        const auto raced = upload_database(*keeping(3), state, bytes, c.expected, files.seams());
        ASSERT_EQ(outcome(raced), "ok");
        EXPECT_EQ(*raced, SyncOutcome::Raced{});
        const auto requests = server.requests();
        // PUT, HEAD and the move aside before the check, the MOVE back and the DELETE after it:
        // five besides the check's own requests.
        ASSERT_EQ(requests.size(), before + 5 + c.methods.size());
        for (std::size_t i = 0; i < c.methods.size(); ++i) {
            EXPECT_EQ(requests[before + 3 + i].method, c.methods[i]);
            EXPECT_EQ(requests[before + 3 + i].target, "/dav/" + backup());
        }
        const auto lines = sent_from(before);
        // "Overwrite: F" again, so that returning the copy cannot destroy a file that someone has
        // put at the address meanwhile.
        EXPECT_EQ(lines[lines.size() - 2],
                  "MOVE /dav/" + backup() + " Destination: " + at("Passwords.kdbx") + " Overwrite: F");
        EXPECT_EQ(lines.back(), "DELETE /dav/" + temporary());
        SyncState expected;
        // The backup name stays listed even when the copy went back and nothing is left under it.
        // Pruning copes with that, as a 404 counts as deleted.
        expected.remote_backups = {backup()};
        // The recorded digest is the one of the expected bytes, not of the copy that was found.
        // With it the next attempt can tell whether the file left aside is the old database or
        // another client's.
        if (c.left_aside) {
            expected.moved_aside = backup();
            expected.moved_aside_sha256 = c.expected.sha256;
        }
        EXPECT_EQ(state, expected);
        EXPECT_EQ(stored(), expected);
        files.clock.advance(std::chrono::seconds(1));
    }
}

TEST_F(Upload, AFailedDeleteOfTheTemporaryFileKeepsItRecorded)
{
    for (auto response : {created(), tagged("\"v9\""), failed()})
        server.respond_with(response);
    // The HEAD already showed a race, but the failed DELETE takes precedence: the caller gets its
    // error instead of Raced, and the recorded name lets a later pass clean up.
    EXPECT_EQ(outcome(upload(strong("\"v1\""))), "webdav: 500 Internal Server Error for " + at(temporary()));
    EXPECT_EQ(stored().pending_upload, temporary());
}

TEST_F(Upload, FailuresLeaveTheTemporaryNameRecorded)
{
    struct Case {
        std::string_view what;
        std::vector<ScriptedResponse> answers;
        std::string error;
        std::vector<std::string> backups;
    };
    const std::string db = at("Passwords.kdbx");
    // Each case fails one step later than the one before. A failed MOVE is reported with its
    // source address: the database for the move aside, the temporary file for the final one. The
    // backup name is listed from the move aside on, even when that very MOVE fails, since a lost
    // or failed answer does not prove that nothing moved.
    const Case cases[] = {
        {"PUT", {failed()}, "webdav: 500 Internal Server Error for " + at(temporary()), {}},
        {"HEAD", {created(), answer(403, "Forbidden")}, "webdav: 403 Forbidden for " + db, {}},
        {"move aside", {created(), tagged("\"v1\""), answer(423, "Locked")}, "webdav: 423 Locked for " + db, {backup()}},
        {"final move", {created(), tagged("\"v1\""), created(), tagged("\"v1\""), failed()},
         "webdav: 500 Internal Server Error for " + at(temporary()), {backup()}},
        // The file was just moved there, but the server does not say so.
        {"final HEAD", {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), missing()},
         "webdav response has neither etag nor last-modified for " + db, {backup()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = {};
        std::filesystem::remove(files.state_file());
        for (const auto& response : c.answers)
            server.respond_with(response);
        EXPECT_EQ(outcome(upload(strong("\"v1\""))), c.error);
        // last_sync stays empty even after the final HEAD, because without a version there is
        // nothing to record. The temporary name is still pending there although the file was
        // moved, which is harmless: its DELETE would meet a 404 and clear the entry.
        SyncState expected;
        expected.pending_upload = temporary();
        expected.remote_backups = c.backups;
        EXPECT_EQ(stored(), expected);
    }
}

TEST_F(Upload, ANameWithoutADotGetsABackupNameWithoutAnExtension)
{
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\"")})
        server.respond_with(response);
    // Called directly because upload() is tied to the default file name. With "X" the backup name
    // ends right after the stamp.
    ASSERT_EQ(outcome(upload_database(*keeping(3, "X"), state, bytes, strong("\"v1\""), files.seams())), "ok");
    EXPECT_EQ(state.remote_backups, std::vector{"X.backup-" + t()});
    EXPECT_EQ(sent().front(), "PUT /dav/X.sync-" + t() + "-" + store::sha256_hex(bytes).substr(0, 16));
}

// Covers what happens to a temporary file recorded by an earlier run that did not finish.
// clean_pending_upload is tested alone and as the first step of an upload.
class PendingUpload : public Upload {
protected:
    // The form without a digest, and with a stamp other than the clock's, so it cannot be confused
    // with the name the running test makes.
    std::string left_behind() const { return "Passwords.kdbx.sync-20250301T101500.250Z"; }
};

TEST_F(PendingUpload, IsDeletedAndForgottenFirst)
{
    // A 204 and a 404 must have the same effect: either way the file is gone and the name can be
    // forgotten.
    for (const auto& deleted : {no_content(), missing()}) {
        state.pending_upload = left_behind();
        // Saved beforehand, so the empty state read back below proves that the cleaning itself
        // rewrote the file.
        ASSERT_TRUE(save_sync_state(files.state_file(), state));
        const std::size_t before = server.requests().size();
        server.respond_with(deleted);
        ASSERT_EQ(outcome(clean_pending_upload(*keeping(3), state, files.seams())), "ok");
        EXPECT_EQ(sent_from(before),
                  std::vector<std::string>{"DELETE /dav/" + left_behind()});
        EXPECT_EQ(stored(), SyncState{});
    }

    // Nothing recorded: no request and no write.
    std::filesystem::remove(files.state_file());
    const std::size_t before = server.requests().size();
    ASSERT_EQ(outcome(clean_pending_upload(*keeping(3), state, files.seams())), "ok");
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_FALSE(std::filesystem::exists(files.state_file()));
}

// Names with the digest of the bytes, and the older ones without it, are both this program's.
TEST_F(PendingUpload, NamesWithAndWithoutTheDigestAreDeleted)
{
    for (const std::string name : {left_behind(), left_behind() + "-0123456789abcdef"}) {
        SCOPED_TRACE(name);
        state.pending_upload = name;
        const std::size_t before = server.requests().size();
        server.respond_with(no_content());
        ASSERT_EQ(outcome(clean_pending_upload(*keeping(3), state, files.seams())), "ok");
        EXPECT_EQ(sent_from(before), std::vector<std::string>{"DELETE /dav/" + name});
    }
}

TEST_F(PendingUpload, AFailedDeleteKeepsItOnDisk)
{
    state.pending_upload = left_behind();
    ASSERT_TRUE(save_sync_state(files.state_file(), state));
    server.respond_with(failed());
    // The error of the cleaning ends the upload before its PUT. Going on would overwrite
    // pending_upload with the new temporary name, and the old file would never be found again.
    EXPECT_EQ(outcome(upload(std::nullopt)), "webdav: 500 Internal Server Error for " + at(left_behind()));
    EXPECT_EQ(stored().pending_upload, left_behind());
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PendingUpload, GoesBeforeAnUpload)
{
    state.pending_upload = left_behind();
    // One answer for the DELETE, then the four of an upload to an empty server.
    for (auto response : {no_content(), created(), missing(), created(), tagged("\"v1\"")})
        server.respond_with(response);
    ASSERT_EQ(outcome(upload(std::nullopt)), "ok");
    EXPECT_EQ(sent().front(), "DELETE /dav/" + left_behind());
    EXPECT_EQ(sent().size(), 5u);
}

// A corrupted or hand-edited state file must not make a pass delete the server's only copy or a
// stranger's file: such names are forgotten without a request.
TEST_F(PendingUpload, NamesThisProgramDoesNotMakeAreForgottenWithoutARequest)
{
    // Each name breaks the pattern in one way: no stamp, a tail after it, a letter among its
    // digits, 15 hex digits, upper-case ones, or another file's name. The one without the dash is
    // as long as a valid name, so checking the length alone would let it through. A backup name is
    // not accepted here either, though the program makes such names.
    const std::string names[] = {
        "Passwords.kdbx",
        "Passwords.kdbx.sync-",
        "Passwords.kdbx.sync-20250301T101500.250Z.old",
        "Passwords.kdbx.sync-2025030XT101500.250Z",
        "Passwords.kdbx.sync-20250301T101500.250Z-0123456789abcde",
        "Passwords.kdbx.sync-20250301T101500.250Z-0123456789ABCDEF",
        "Passwords.kdbx.sync-20250301T101500.250Z0123456789abcdef0",
        "Other.kdbx.sync-20250301T101500.250Z",
        "../dav/Passwords.kdbx",
        "https://elsewhere.example/x",
        "Passwords.backup-20250301T101500.250Z.kdbx",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        state.pending_upload = name;
        ASSERT_TRUE(save_sync_state(files.state_file(), state));
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(outcome(clean_pending_upload(*keeping(3), state, files.seams())), "ok");
        // The whole output is compared, so one line and no more is written for each name. {:?}
        // prints the name quoted and escaped, which keeps odd characters from a damaged file out
        // of the terminal.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  fmt::format("dropped {:?} from the sync state's pending_upload: not a name this program makes "
                              "beside Passwords.kdbx\n",
                              name));
        EXPECT_EQ(stored(), SyncState{});
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(PendingUpload, BackupNamesThisProgramDoesNotMakeAreDroppedWithoutARequest)
{
    const std::string ours = "Passwords.backup-20250301T101501.000Z.kdbx";
    // One valid name among four others. The database itself comes first, where pruning starts, so
    // without the filter it would be the first file deleted.
    state.remote_backups = {"Passwords.kdbx", ours, "Passwords.backup-1.kdbx", "Passwords.kdbx.sync-20250301T101500.250Z",
                            "../other/Passwords.backup-20250301T101502.000Z.kdbx"};
    for (auto response : {created(), tagged("\"v1\""), created(), tagged("\"v1\""), created(), tagged("\"v2\""),
                          no_content()})
        server.respond_with(response);
    ::testing::internal::CaptureStderr();
    // After the four are dropped, `ours` and the new backup remain. Keeping one leaves a single
    // DELETE, the seventh answer.
    ASSERT_EQ(outcome(upload(strong("\"v1\""), 1)), "ok");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::ranges::count(errors, '\n'), 4) << errors;
    EXPECT_NE(errors.find("dropped \"Passwords.kdbx\" from the sync state's remote_backups"), std::string::npos);
    EXPECT_EQ(sent_from(6), std::vector<std::string>{"DELETE /dav/" + ours});
    EXPECT_EQ(stored().remote_backups, std::vector{backup()});
}

}  // namespace
}  // namespace tarnwick::sync
