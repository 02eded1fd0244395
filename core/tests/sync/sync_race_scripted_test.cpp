// Another computer's upload slipped into this side's pass at the two moments a real server cannot
// be made to hit on cue: between the HEAD before the move aside and that move, and between the
// final move and the HEAD after it. The scripted server keeps its files in memory as a WebDAV
// server would (a MOVE keeps the file's version, as a rename keeps its modification time) and
// names versions by one ETag kind per case. The databases are sets of lines, and the host merges
// by union, so whether the other computer's line survives can be read off every copy.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "support/fake_sync_host.hpp"
#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "store/digest.hpp"
#include "sync/remote_names.hpp"
#include "sync/state_file.hpp"
#include "sync/sync_pass.hpp"

namespace tarnwick::sync {
namespace {

using testing::RecordedRequest;
using testing::ScriptedResponse;

enum class Validator { StrongIfMatchIgnored, StrongIfMatchHonoured, Weak, LastModified };

// A KDBX file's signature as the first line: a download replaces the database file only with
// bytes that begin with it.
const std::string signature(std::string("\x03\xd9\xa2\x9a\x67\xfb\x4b\xb5", 8));

// The lines of a database, one entry each (the signature line is none).
std::set<std::string> lines_of(std::string_view text)
{
    std::set<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != signature)
            lines.insert(line);
    return lines;
}

std::string text_of(const std::set<std::string>& lines)
{
    std::string text = signature + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A WebDAV folder in memory. Every write makes a new version number, which HEAD and GET give as
// the case's validator; a MOVE keeps it. `before` runs ahead of each request's effect, so that a
// test can change the folder at an exact point of the exchange.
class MemoryDav {
public:
    explicit MemoryDav(Validator validator) : validator_(validator) {}

    struct File {
        std::string bytes;
        int version = 0;
    };

    void write(const std::string& path, std::string bytes)
    {
        const std::lock_guard lock(mutex_);
        files_[path] = File{std::move(bytes), ++versions_};
    }
    std::optional<std::string> read(const std::string& path) const
    {
        const std::lock_guard lock(mutex_);
        const auto found = files_.find(path);
        return found == files_.end() ? std::nullopt : std::optional(found->second.bytes);
    }
    std::map<std::string, File> files() const
    {
        const std::lock_guard lock(mutex_);
        return files_;
    }

    void remove(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        files_.erase(path);
    }

    // Called with each request before it takes effect, outside the folder's lock.
    std::function<void(const RecordedRequest&)> before = [](const RecordedRequest&) {};
    // Called inside a MOVE between its checks and the rename, as Apache's mod_dav does them: with
    // the destination's path and, to put a file there, the folder's files and a version maker.
    std::function<void(const std::string&, std::map<std::string, File>&, const std::function<int()>&)> during_move =
        [](const std::string&, std::map<std::string, File>&, const std::function<int()>&) {};

    // An answer in place of the request's effect, when it gives one.
    std::function<std::optional<ScriptedResponse>(const RecordedRequest&)> fault =
        [](const RecordedRequest&) { return std::nullopt; };

    ScriptedResponse answer(const RecordedRequest& request)
    {
        before(request);
        if (std::optional<ScriptedResponse> failed = fault(request))
            return *failed;
        const std::lock_guard lock(mutex_);
        const auto found = files_.find(request.target);
        if (request.method == "PUT") {
            files_[request.target] = File{request.body, ++versions_};
            return {.status = 201, .reason = "Created"};
        }
        if (request.method == "HEAD" || request.method == "GET") {
            if (found == files_.end())
                return {.status = 404, .reason = "Not Found"};
            ScriptedResponse response{.headers = {validator_header(found->second.version)}};
            if (request.method == "GET")
                response.body = found->second.bytes;
            return response;
        }
        if (request.method == "DELETE") {
            if (found == files_.end())
                return {.status = 404, .reason = "Not Found"};
            files_.erase(found);
            return {.status = 204, .reason = "No Content"};
        }
        if (request.method == "MOVE") {
            if (found == files_.end())
                return {.status = 404, .reason = "Not Found"};
            const std::string destination = path_of(request.header("Destination").value_or(""));
            const auto precondition = request.header("If-Match");
            if (precondition && validator_ == Validator::StrongIfMatchHonoured &&
                *precondition != validator_header(found->second.version).value)
                return {.status = 412, .reason = "Precondition Failed"};
            const bool replaces = files_.contains(destination);
            if (replaces && request.header("Overwrite") == "F")
                return {.status = 412, .reason = "Precondition Failed"};
            during_move(destination, files_, [this] { return ++versions_; });
            File moved = std::move(found->second);
            files_.erase(found);
            files_[destination] = std::move(moved);
            return replaces ? ScriptedResponse{.status = 204, .reason = "No Content"}
                            : ScriptedResponse{.status = 201, .reason = "Created"};
        }
        return {.status = 405, .reason = "Method Not Allowed"};
    }

private:
    static std::string path_of(std::string_view url)
    {
        const auto scheme = url.find("://");
        const auto path = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
        return std::string(path == std::string_view::npos ? url : url.substr(path));
    }

    testing::HttpHeader validator_header(int version) const
    {
        switch (validator_) {
        case Validator::StrongIfMatchIgnored:
        case Validator::StrongIfMatchHonoured: return {"ETag", fmt::format("\"v{}\"", version)};
        case Validator::Weak: return {"ETag", fmt::format("W/\"v{}\"", version)};
        case Validator::LastModified:
            return {"Last-Modified", fmt::format("Sat, 01 Mar 2025 10:{:02}:{:02} GMT", version / 60, version % 60)};
        }
        return {};
    }

    Validator validator_;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    int versions_ = 0;
};

constexpr std::string_view database_path = "/dav/Passwords.kdbx";

struct ValidatorCase {
    std::string_view name;
    Validator validator;
};
constexpr ValidatorCase validators[] = {
    {"strong ETag, If-Match ignored on MOVE", Validator::StrongIfMatchIgnored},
    {"strong ETag, If-Match honoured", Validator::StrongIfMatchHonoured},
    {"weak ETag", Validator::Weak},
    {"Last-Modified only", Validator::LastModified},
};

// This computer: its database file and state, the host merging by union into the file, the
// memory folder behind a scripted server.
class RacedPass {
public:
    explicit RacedPass(Validator validator)
        : dav(validator), server([this](const RecordedRequest& request) { return dav.answer(request); })
    {
        host.merge = [this](std::span<const std::uint8_t> remote) {
            std::set<std::string> lines = lines_of(testing::read_text(files.database()));
            lines.merge(lines_of(std::string_view(reinterpret_cast<const char*>(remote.data()), remote.size())));
            const std::string merged = text_of(lines);
            testing::write_file(files.database(), merged);
            return kdbxmill::Result<MergedRemote, MergeRefusal>(MergedRemote{testing::bytes_of(merged), {}});
        };
    }

    // Both sides synced at `text`; the local file then holds `local`.
    void synced_at(const std::string& server_lines, const std::string& local_lines)
    {
        const std::string text = signature + "\n" + server_lines;
        const std::string local = signature + "\n" + local_lines;
        dav.write(std::string(database_path), text);
        const auto version = client->version();
        ASSERT_TRUE(version && *version) << testing::outcome(version);
        SyncState state;
        state.last_sync = SyncRecord{(*version)->value, store::sha256_hex(testing::bytes_of(text)), "20250101T000000.000Z"};
        ASSERT_TRUE(save_sync_state(files.state_file(), state));
        testing::write_file(files.database(), local);
    }

    std::string pass()
    {
        const std::string outcome = testing::outcome_name(sync_pass(*client, host, files.seams()));
        files.clock.advance(std::chrono::seconds(1));
        return outcome;
    }

    std::set<std::string> local() const { return lines_of(testing::read_text(files.database())); }
    std::set<std::string> on_server() const { return lines_of(dav.read(std::string(database_path)).value_or("")); }
    // The lines found only in the server's other files (backups), not in its database.
    std::set<std::string> only_in_backups() const
    {
        std::set<std::string> lines;
        for (const auto& [path, file] : dav.files())
            if (path != database_path)
                lines.merge(lines_of(file.bytes));
        for (const std::string& line : on_server())
            lines.erase(line);
        return lines;
    }

    // Both computers' lines on the server and here, none left only in a backup; the next pass
    // compares the bytes of this side's upload, and the one after finds nothing to do.
    void expect_both_lines_everywhere_then_quiet()
    {
        const std::set<std::string> all{"mine", "seed", "theirs"};
        EXPECT_EQ(on_server(), all);
        EXPECT_EQ(local(), all);
        EXPECT_EQ(only_in_backups(), std::set<std::string>{});
        EXPECT_EQ(pass(), "StateRecorded");
        EXPECT_EQ(pass(), "NoOp");
    }

    MemoryDav dav;
    testing::ScriptedServer server;
    testing::SyncFiles files;
    testing::FakeSyncHost host;
    std::shared_ptr<const Client> client =
        testing::client_for(server.url(std::string(database_path)), files.database(), files.state_file(), 3);
};

TEST(SyncRaceScripted, AnUploadLandingBetweenTheHeadAndTheMoveAsideIsMergedNotReplaced)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        // The other computer replaces the file just before this side's first move aside.
        std::atomic<bool> slipped = false;
        pass.dav.before = [&](const RecordedRequest& request) {
            if (!slipped && request.method == "MOVE" && request.target == database_path) {
                slipped = true;
                pass.dav.write(std::string(database_path), "seed\ntheirs\n");
            }
        };
        const std::string first = pass.pass();
        ASSERT_TRUE(slipped);
        EXPECT_TRUE(first == "Merged") << first;
        pass.expect_both_lines_everywhere_then_quiet();
    }
}

TEST(SyncRaceScripted, AnUploadLandingBetweenTheFinalMoveAndTheHeadIsFetchedByTheNextPass)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        // The other computer merges this side's upload at once and uploads its own over it, just
        // before the HEAD that follows this side's final move.
        std::atomic<bool> moved_in = false;
        std::atomic<bool> slipped = false;
        pass.dav.before = [&](const RecordedRequest& request) {
            if (request.method == "MOVE" && request.header("Destination").value_or("").ends_with(database_path))
                moved_in = true;
            else if (moved_in && !slipped && request.method == "HEAD" && request.target == database_path) {
                slipped = true;
                const std::string ours = pass.dav.read(std::string(database_path)).value();
                pass.dav.write(std::string(database_path), ours + "theirs\n");
            }
        };
        EXPECT_EQ(pass.pass(), "Uploaded");
        ASSERT_TRUE(slipped);
        pass.dav.before = [](const RecordedRequest&) {};
        // The version read after the final move was the other computer's: not taken as this
        // side's bytes, so the next pass fetches the file.
        EXPECT_EQ(pass.pass(), "Downloaded");
        const std::set<std::string> all{"mine", "seed", "theirs"};
        EXPECT_EQ(pass.local(), all);
        EXPECT_EQ(pass.on_server(), all);
        EXPECT_EQ(pass.pass(), "NoOp");
    }
}

// Two computers uploading in the same millisecond: their temporary files have different names, so
// this side's final move brings its own bytes, not the other's.
TEST(SyncRaceScripted, AnotherUploadInTheSameMillisecondHasATemporaryFileOfItsOwn)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        const std::string theirs = "seed\ntheirs\n";
        const std::string their_temporary =
            "/dav/" + temporary_upload_name("Passwords.kdbx", pass.files.now(), store::sha256_hex(testing::bytes_of(theirs)));
        std::atomic<bool> slipped = false;
        pass.dav.before = [&](const RecordedRequest& request) {
            if (!slipped && request.method == "MOVE" && request.target.find(".sync-") != std::string::npos) {
                slipped = true;
                pass.dav.write(their_temporary, theirs);
            }
        };
        EXPECT_EQ(pass.pass(), "Uploaded");
        ASSERT_TRUE(slipped);
        EXPECT_EQ(pass.on_server(), (std::set<std::string>{"mine", "seed"}));
        EXPECT_EQ(pass.dav.read(their_temporary), theirs);
    }
}

TEST(SyncRaceScripted, AfterItsOwnUploadThePassComparesTheBytesOnceAndThenTrustsTheVersion)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        EXPECT_EQ(pass.pass(), "Uploaded");
        EXPECT_TRUE(load_sync_state(pass.files.state_file()).value().unconfirmed_version);
        const std::size_t before = pass.server.requests().size();
        EXPECT_EQ(pass.pass(), "StateRecorded");
        EXPECT_FALSE(load_sync_state(pass.files.state_file()).value().unconfirmed_version);
        std::vector<std::string> methods;
        for (std::size_t i = before; i < pass.server.requests().size(); ++i)
            methods.push_back(pass.server.requests()[i].method);
        EXPECT_EQ(methods, (std::vector<std::string>{"HEAD", "GET"}));
        EXPECT_EQ(pass.pass(), "NoOp");

        // A local change over that upload goes up without a merge.
        testing::write_file(pass.files.database(), "seed\nmine\nmore\n");
        EXPECT_EQ(pass.pass(), "Uploaded");
        testing::write_file(pass.files.database(), "seed\nmine\nmore\nstill more\n");
        EXPECT_EQ(pass.pass(), "Uploaded");
        EXPECT_EQ(pass.host.merges, 0);
        EXPECT_EQ(pass.on_server(), (std::set<std::string>{"mine", "more", "seed", "still more"}));
    }
}

// The other computer has moved the server's file aside and is about to move its own upload into
// place. A pass that found the address empty and moved its upload in then would land beside that
// final move: mod_dav checks "Overwrite: F" before its rename, so both succeed, and the later
// rename replaces the other's upload, which held the other computer's line and not this side's.
// The pass stands back instead, and merges the other's upload once it is there.
TEST(SyncRaceScripted, AnAddressEmptiedByAnotherUploadIsNotMovedInto)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        const std::string theirs = signature + "\nseed\ntheirs\n";
        pass.dav.write("/dav/Passwords.backup-20250101T000000.500Z.kdbx", pass.dav.read(std::string(database_path)).value());
        pass.dav.remove(std::string(database_path));
        bool landed = false;
        pass.dav.during_move = [&](const std::string& destination, std::map<std::string, MemoryDav::File>& files,
                                   const std::function<int()>& next_version) {
            if (!landed && destination == database_path && !files.contains(destination)) {
                landed = true;
                files[destination] = MemoryDav::File{theirs, next_version()};
            }
        };

        const std::string first = pass.pass();
        if (!landed) {
            landed = true;
            pass.dav.write(std::string(database_path), theirs);
        }
        // The other computer's upload was not replaced.
        EXPECT_TRUE(pass.on_server().contains("theirs")) << first;
        EXPECT_EQ(first, "Raced");
        EXPECT_EQ(pass.pass(), "Merged");
        pass.expect_both_lines_everywhere_then_quiet();
    }
}

// A file deleted on the server, with no upload under way, is put back once the address has been
// empty for ten seconds.
TEST(SyncRaceScripted, AnAddressEmptyForTenSecondsGetsTheDatabaseBack)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\n");
        pass.dav.remove(std::string(database_path));
        std::vector<std::string> outcomes;
        for (int second = 0; second <= 10; ++second)
            outcomes.push_back(pass.pass());
        std::vector<std::string> expected(10, "Raced");
        expected.push_back("Uploaded");
        EXPECT_EQ(outcomes, expected);
        EXPECT_EQ(pass.on_server(), std::set<std::string>{"seed"});
        EXPECT_FALSE(load_sync_state(pass.files.state_file()).value().missing_since);
    }
}

// The server's file is moved aside, and it is the other computer's upload, slipped in after the
// HEAD; the check of the moved copy then fails (a 500). The address stays empty and that upload
// sits in this side's backup, its writer's only copy on the server. The next pass puts it back
// and merges it, rather than waiting and then uploading over the empty address without it.
TEST(SyncRaceScripted, AnotherUploadMovedAsideWhenTheCheckFailsIsPutBackAndMerged)
{
    for (const ValidatorCase& c : validators) {
        SCOPED_TRACE(c.name);
        RacedPass pass(c.validator);
        pass.synced_at("seed\n", "seed\nmine\n");
        std::atomic<bool> slipped = false;
        std::atomic<bool> failed = false;
        pass.dav.before = [&](const RecordedRequest& request) {
            if (!slipped && request.method == "MOVE" && request.target == database_path) {
                slipped = true;
                pass.dav.write(std::string(database_path), signature + "\nseed\ntheirs\n");
            }
        };
        pass.dav.fault = [&](const RecordedRequest& request) -> std::optional<ScriptedResponse> {
            if (failed || c.validator == Validator::StrongIfMatchHonoured ||
                request.target.find(".backup-") == std::string::npos)
                return std::nullopt;
            failed = true;
            return ScriptedResponse{.status = 500, .reason = "Internal Server Error"};
        };
        const std::string first = pass.pass();
        ASSERT_TRUE(slipped);
        // A server that honours If-Match refuses the move itself (nothing fails), and the pass
        // merges at once.
        if (c.validator == Validator::StrongIfMatchHonoured) {
            EXPECT_EQ(first, "Merged");
        } else {
            EXPECT_TRUE(first.starts_with("error: webdav: 500")) << first;
            EXPECT_FALSE(pass.on_server().contains("theirs"));
            EXPECT_TRUE(load_sync_state(pass.files.state_file()).value().moved_aside);
            EXPECT_EQ(pass.pass(), "Merged");
        }
        EXPECT_FALSE(load_sync_state(pass.files.state_file()).value().moved_aside);
        pass.expect_both_lines_everywhere_then_quiet();
    }
}

// Apache takes a file's size and version from its path and only then opens it: when another
// computer's upload is moved into place between the two, the GET brings the new file cut to the
// old one's size, under the old one's version. Such a copy does not open; it is no conflict, and
// the pass reads the file again. A file that is itself cut on the server still is one.
TEST(SyncRaceScripted, ACopyCutByAReplacementDuringItsDownloadIsReadAgain)
{
    enum class Side { Merge, DownloadIntoOpenVault, DownloadWithNoVault };
    struct Case {
        std::string_view name;
        Side side;
        bool cut_on_server;  // the server's file itself is cut, and stays so
        std::string_view outcome;
    };
    constexpr Case cases[] = {
        {"merge, replaced during the GET", Side::Merge, false, "Merged"},
        {"download into an open vault, replaced during the GET", Side::DownloadIntoOpenVault, false, "Downloaded"},
        {"download with no vault, replaced during the GET", Side::DownloadWithNoVault, false, "Downloaded"},
        {"merge, the server's own file cut", Side::Merge, true, "ConflictDetected"},
        {"download into an open vault, the server's own file cut", Side::DownloadIntoOpenVault, true,
         "ConflictDetected"},
    };
    const std::string theirs = signature + "\nseed\ntheirs and a longer line\n";
    // A copy opens when it ends where a database ends: here, with its last line.
    const auto whole = [](std::span<const std::uint8_t> bytes) { return !bytes.empty() && bytes.back() == '\n'; };
    for (const ValidatorCase& v : validators) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}; {}", v.name, c.name));
            RacedPass pass(v.validator);
            pass.synced_at("seed\n", c.side == Side::Merge ? "seed\nmine\n" : "seed\n");
            pass.dav.write(std::string(database_path), signature + "\nseed\nother\n");
            if (c.side == Side::DownloadIntoOpenVault) {
                pass.host.vault_digest = store::sha256_hex(testing::bytes_of(testing::read_text(pass.files.database())));
                pass.host.opens = whole;
            }
            const auto union_merge = pass.host.merge;
            pass.host.merge = [&](std::span<const std::uint8_t> remote) {
                if (!whole(remote))
                    return kdbxmill::Result<MergedRemote, MergeRefusal>(
                        kdbxmill::fail(MergeRefusal{MergeRefusal::Refused{"unexpected end of file"}}));
                return union_merge(remote);
            };
            bool answering = false;
            bool cut_sent = false;
            pass.dav.fault = [&](const RecordedRequest& request) -> std::optional<ScriptedResponse> {
                if (answering || cut_sent || request.method != "GET" || request.target != database_path)
                    return std::nullopt;
                cut_sent = true;
                answering = true;
                ScriptedResponse old = pass.dav.answer(request);
                answering = false;
                if (c.cut_on_server) {
                    // The server holds the cut file from now on, under a version of its own.
                    const std::string cut = old.body.substr(0, old.body.size() - 1);
                    pass.dav.write(std::string(database_path), cut);
                    answering = true;
                    ScriptedResponse served = pass.dav.answer(request);
                    answering = false;
                    return served;
                }
                pass.dav.write(std::string(database_path), theirs);
                old.body = theirs.substr(0, old.body.size());
                return old;
            };
            EXPECT_EQ(pass.pass(), c.outcome);
            ASSERT_TRUE(cut_sent);
            if (c.cut_on_server)
                continue;
            EXPECT_FALSE(load_sync_state(pass.files.state_file()).value().conflict);
            EXPECT_TRUE(pass.local().contains("theirs and a longer line"));
            EXPECT_TRUE(whole(testing::bytes_of(testing::read_text(pass.files.database()))));
            if (c.side == Side::Merge)
                EXPECT_EQ(pass.on_server(), (std::set<std::string>{"mine", "seed", "theirs and a longer line"}));
        }
    }
}

}  // namespace
}  // namespace tarnwick::sync
