// The upload step and a resolution with the server's copy against a real WebDAV server: Apache
// httpd with mod_dav over HTTPS on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "support/apache_server.hpp"
#include "support/fake_sync_host.hpp"
#include "support/sync_fixture.hpp"
#include "support/webdav_clients.hpp"
#include "sync/conflict_copies.hpp"
#include "sync/conflict_resolution.hpp"
#include "store/digest.hpp"
#include "sync/state_file.hpp"
#include "sync/upload.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;
using testing::ApacheServer;
using testing::kdbx;
using testing::outcome;
using testing::strong_version_of;

// One server runs for the whole suite, and its folder keeps what earlier tests left there. The
// tests stay apart by using different file names on it, while the local files are new for each
// test.
class SyncStepsApache : public ::testing::Test {
protected:
    static void SetUpTestSuite() { apache = std::make_unique<ApacheServer>(std::vector<testing::ApacheUser>{{"anna", "secret"}}); }
    static void TearDownTestSuite() { apache.reset(); }

    // The keep argument is the number of backups that stay on the server after an upload. The
    // server's own CA file is passed along so that its certificate can be verified.
    std::shared_ptr<const Client> client_for(std::string_view name, std::size_t keep) const
    {
        return testing::client_for(apache->url(name), files.database(), files.state_file(), keep,
                                   ClientOptions{.ca_file = apache->ca_file(), .timeouts = {}});
    }
    // The names in the server's folder that start with the prefix.
    static std::vector<std::string> server_names(std::string_view prefix)
    {
        std::vector<std::string> names;
        // The order of a directory listing is unspecified, so the names are sorted before they are
        // compared.
        for (const auto& item : std::filesystem::directory_iterator(apache->folder()))
            if (item.path().filename().native().starts_with(prefix))
                names.push_back(item.path().filename());
        std::ranges::sort(names);
        return names;
    }

    static inline std::unique_ptr<ApacheServer> apache;
    testing::SyncFiles files;
};

TEST_F(SyncStepsApache, AnUploadOverAnExistingFileKeepsItAsABackup)
{
    apache->write_file("upload.kdbx", "first on the server");
    const auto client = client_for("upload.kdbx", 1);
    SyncState state;
    // The clock is moved on only by hand, so the time read here is also the one in the backup's
    // name and in the record.
    const std::string first_time = files.now();
    const auto first = testing::bytes_of("second, from here");
    // The upload is told which version it expects to replace. The last part of this test shows
    // what happens when the server holds another one.
    const auto uploaded = upload_database(*client, state, first, strong_version_of(*client), files.seams());
    ASSERT_EQ(outcome(uploaded), "ok");
    EXPECT_EQ(*uploaded, SyncOutcome::Uploaded{});
    EXPECT_EQ(apache->read_file("upload.kdbx"), "second, from here");
    const std::string first_backup = "upload.backup-" + first_time + ".kdbx";
    EXPECT_EQ(apache->read_file(first_backup), "first on the server");
    EXPECT_EQ(server_names("upload."), (std::vector<std::string>{first_backup, "upload.kdbx"}));

    const auto now = client->version();
    // The outer check is for the request, the inner one for a file being there at all. Only then
    // may the version be reached with a double dereference, here and in the next upload.
    ASSERT_TRUE(now && *now) << outcome(now);
    EXPECT_EQ(state.last_sync, (SyncRecord{(*now)->value, store::sha256_hex(first), first_time}));
    EXPECT_EQ(state.remote_backups, std::vector{first_backup});
    // The upload saves the state itself; the caller's copy and the file must agree.
    EXPECT_EQ(load_sync_state(files.state_file()).value(), state);

    // The next upload, expecting the version just recorded, replaces it again; with one backup
    // kept, the first backup goes.
    files.clock.advance(1s);
    const auto second = testing::bytes_of("third");
    ASSERT_EQ(outcome(upload_database(*client, state, second, **now, files.seams())), "ok");
    const std::string second_backup = "upload.backup-" + files.now() + ".kdbx";
    EXPECT_EQ(server_names("upload."), (std::vector<std::string>{second_backup, "upload.kdbx"}));
    // The backup holds what this upload replaced, the content of the previous upload and not the
    // very first file.
    EXPECT_EQ(apache->read_file(second_backup), "second, from here");
    EXPECT_EQ(state.remote_backups, std::vector{second_backup});

    // Another client's write since that version makes the next one stand back.
    apache->write_file("upload.kdbx", "someone else's");
    files.clock.advance(1s);
    // The expected version is rebuilt from the record, as it was before the other client's write.
    const RemoteVersion recorded{state.last_sync->remote_version, std::nullopt};
    const auto raced = upload_database(*client, state, first, recorded, files.seams());
    ASSERT_EQ(outcome(raced), "ok");
    EXPECT_EQ(*raced, SyncOutcome::Raced{});
    EXPECT_EQ(apache->read_file("upload.kdbx"), "someone else's");
    // The prefix matches any name that starts with "upload.", so the listing also proves that the
    // attempt left no extra backup or temporary file behind.
    EXPECT_EQ(server_names("upload."), (std::vector<std::string>{second_backup, "upload.kdbx"}));
    // The saved state must not go on naming an upload that was given up.
    EXPECT_FALSE(load_sync_state(files.state_file()).value().pending_upload);
}

TEST_F(SyncStepsApache, TheirsReplacesTheLocalFileWithTheServersCopy)
{
    apache->write_file("theirs.kdbx", kdbx("the server's version"));
    testing::write_file(files.database(), "the local version");
    const auto client = client_for("theirs.kdbx", 3);

    // The pass kept the server's copy as a conflict copy.
    const auto remote = client->download();
    ASSERT_TRUE(remote) << outcome(remote);
    SyncState state;
    const auto conflict = write_conflict_copy(*client, state, remote->bytes, false, files.seams());
    ASSERT_EQ(outcome(conflict), "ok");
    // The path is noted now because resolving renames the copy by adding ".resolved", and the
    // saved state then no longer holds it.
    const auto copy = conflict->get<SyncOutcome::ConflictDetected>()->copy;

    testing::FakeSyncHost host;
    host.vault_digest = store::sha256_hex(testing::bytes_of("the local version"));
    files.clock.advance(1s);
    const auto resolved = resolve_conflict(*client, host, Resolution::Theirs, files.seams());
    ASSERT_EQ(outcome(resolved), "ok");
    EXPECT_EQ(*resolved, SyncOutcome::Resolved{});
    // The server's copy takes the local file's place, and the replaced content stays beside it as
    // a backup named after the time of the resolution. The conflict copy is renamed, not deleted,
    // and the host is told to reload once.
    EXPECT_EQ(testing::read_text(files.database()), kdbx("the server's version"));
    EXPECT_EQ(testing::read_text(files.dir / ("Passwords.backup-" + files.now() + ".kdbx")), "the local version");
    EXPECT_EQ(testing::read_text(copy.native() + ".resolved"), kdbx("the server's version"));
    EXPECT_EQ(host.reloads, 1);
    // No sync was recorded before the conflict, so clearing the conflict leaves a completely empty
    // state.
    EXPECT_EQ(load_sync_state(files.state_file()).value(), SyncState{});

    // With the copy gone, the server's current file is fetched in its place.
    apache->write_file("theirs.kdbx", kdbx("newer on the server"));
    std::filesystem::remove(copy.native() + ".resolved");
    // The copy is written from the bytes downloaded earlier, while the server already holds newer
    // ones. The two differ, so the final content shows where it came from. The local state
    // variable still names the old conflict until this call replaces it.
    ASSERT_EQ(outcome(write_conflict_copy(*client, state, remote->bytes, false, files.seams())), "ok");
    // The copy is removed but the conflict stays on record, so the resolution finds a path with no
    // file behind it.
    std::filesystem::remove(state.conflict->sidecar_path);
    files.clock.advance(1s);
    ASSERT_EQ(outcome(resolve_conflict(*client, host, Resolution::Theirs, files.seams())), "ok");
    EXPECT_EQ(testing::read_text(files.database()), kdbx("newer on the server"));
    EXPECT_FALSE(load_sync_state(files.state_file()).value().conflict);
}

}  // namespace
}  // namespace tarnwick::sync
