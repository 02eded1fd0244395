// The WebDAV client against a real server: Apache httpd with mod_dav over HTTPS on loopback.

#include "sync/webdav_client.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/apache_server.hpp"
#include "support/byte_text.hpp"
#include "support/temp_dir.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using testing::ApacheServer;
using testing::outcome;
using testing::parse_url;
using testing::bytes_of;
using testing::strong_version_of;
using testing::text_of_bytes;

// One Apache serves the whole suite, and the files one test writes are still there for the next.
// Each test therefore works on file names of its own.
class WebdavApache : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The second user has a space, a colon and non-ASCII letters in the credentials, which the
        // tests further down rely on.
        apache = std::make_unique<ApacheServer>(
            std::vector<testing::ApacheUser>{{"tester", "secret"}, {"anna ö", "pa:ss wörd"}});
    }
    static void TearDownTestSuite() { apache.reset(); }

    static std::shared_ptr<const Client> client_for(std::string_view name, std::string username = "tester",
                                                    std::string_view password = "secret")
    {
        // The server's certificate comes from a test authority, so the client has to be given its
        // CA file; without it the connection is refused, as TheServerIsVerified shows.
        return testing::make_client(apache->url(name), std::move(username), password,
                                    ClientOptions{.ca_file = apache->ca_file(), .timeouts = {}});
    }
    static url::Url url_of(std::string_view name) { return parse_url(apache->url(name)); }


    // Static because googletest builds a new fixture object for each test, while SetUpTestSuite
    // runs once and without an object.
    static inline std::unique_ptr<ApacheServer> apache;
};

TEST_F(WebdavApache, UploadProbeAndDownload)
{
    const auto client = client_for("round-trip.kdbx");
    // Two layers: the outer result says whether the request worked, the inner optional whether the
    // file exists. A missing file is a success with nothing inside.
    const auto missing = client->version();
    ASSERT_TRUE(missing) << outcome(missing);
    EXPECT_FALSE(*missing);

    // The length is given because the text has a zero byte after "KDBX": 4 + 4 + 8 makes 16 bytes,
    // and without it the string would end after the first four.
    const auto contents = bytes_of(std::string("KDBX\0\x01\xfe\xff payload", 16));
    ASSERT_EQ(outcome(client->put(client->url(), contents)), "ok");
    EXPECT_EQ(apache->read_file("round-trip.kdbx"), text_of_bytes(contents));

    // Just after the write the ETag is weak: usable as a version, never as a precondition.
    const auto fresh = client->version();
    ASSERT_TRUE(fresh && *fresh) << outcome(fresh);
    EXPECT_TRUE((*fresh)->value.starts_with("W/\"")) << (*fresh)->value;
    EXPECT_FALSE((*fresh)->strong_etag);

    // A second later the same tag comes without "W/", so the stored version changes although
    // the file did not.
    const RemoteVersion settled = strong_version_of(*client);
    EXPECT_EQ("W/" + settled.value, (*fresh)->value);
    EXPECT_EQ(settled.strong_etag, settled.value);

    const auto file = client->download();
    ASSERT_TRUE(file) << outcome(file);
    EXPECT_EQ(file->bytes, contents);
    // The download reports the version of the bytes it delivers, equal to the one the probe gave,
    // so no second request is needed to pair them.
    EXPECT_EQ(file->version, settled);
}

TEST_F(WebdavApache, MoveWithoutOverwriteRefusesAnExistingTarget)
{
    const auto client = client_for("move-f.kdbx");
    apache->write_file("move-f.kdbx", "mine");
    apache->write_file("move-f-taken.kdbx", "theirs");
    // A taken target is a success holding false, not an error, which lets the upload tell a race
    // from a failure. Neither file may change.
    const auto refused = client->move_to(url_of("move-f.kdbx"), url_of("move-f-taken.kdbx"), false);
    ASSERT_TRUE(refused) << outcome(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(apache->read_file("move-f.kdbx"), "mine");
    EXPECT_EQ(apache->read_file("move-f-taken.kdbx"), "theirs");

    const auto moved = client->move_to(url_of("move-f.kdbx"), url_of("move-f-free.kdbx"), false);
    ASSERT_TRUE(moved) << outcome(moved);
    EXPECT_TRUE(*moved);
    EXPECT_FALSE(apache->read_file("move-f.kdbx"));
    EXPECT_EQ(apache->read_file("move-f-free.kdbx"), "mine");

    // The same taken target with overwriting allowed: now the MOVE goes through and replaces
    // "theirs".
    const auto replaced = client->move_to(url_of("move-f-free.kdbx"), url_of("move-f-taken.kdbx"), true);
    ASSERT_TRUE(replaced) << outcome(replaced);
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(apache->read_file("move-f-taken.kdbx"), "mine");
}

TEST_F(WebdavApache, MoveIfMatchHoldsOnlyWhileTheSourceIsUnchanged)
{
    const auto client = client_for("guarded.kdbx");
    ASSERT_EQ(outcome(client->put(client->url(), bytes_of("first"))), "ok");
    const RemoteVersion first = strong_version_of(*client);
    ASSERT_EQ(outcome(client->put(client->url(), bytes_of("second, longer"))), "ok");
    // The result is not needed, just the wait until the new tag is strong. Otherwise the refusal
    // below could come from a weak tag on the server and would say nothing about the stale one.
    strong_version_of(*client);

    const auto stale = client->move_if_match(client->url(), url_of("guarded.backup.kdbx"), *first.strong_etag);
    ASSERT_TRUE(stale) << outcome(stale);
    EXPECT_FALSE(*stale);
    EXPECT_FALSE(apache->read_file("guarded.backup.kdbx"));

    // A weak tag never matches: If-Match compares strongly.
    ASSERT_EQ(outcome(client->put(client->url(), bytes_of("third"))), "ok");
    const auto weak = client->version();
    ASSERT_TRUE(weak && *weak && !(*weak)->strong_etag) << outcome(weak);
    const auto weakly = client->move_if_match(client->url(), url_of("guarded.backup.kdbx"), (*weak)->value);
    ASSERT_TRUE(weakly) << outcome(weakly);
    EXPECT_FALSE(*weakly);

    const RemoteVersion current = strong_version_of(*client);
    // An older file under the backup name must not stop the move: the precondition concerns the
    // source, and the target is replaced.
    apache->write_file("guarded.backup.kdbx", "an older backup");
    const auto moved = client->move_if_match(client->url(), url_of("guarded.backup.kdbx"), *current.strong_etag);
    ASSERT_TRUE(moved) << outcome(moved);
    EXPECT_TRUE(*moved);
    EXPECT_EQ(apache->read_file("guarded.backup.kdbx"), "third");
    EXPECT_FALSE(apache->read_file("guarded.kdbx"));
}

TEST_F(WebdavApache, MissingFiles)
{
    const auto client = client_for("nothing-here.kdbx");
    const std::string address = apache->url("nothing-here.kdbx");
    const auto version = client->version();
    ASSERT_TRUE(version) << outcome(version);
    EXPECT_FALSE(*version);
    // Unlike version(), a download of a missing file is an error, since there are no bytes to
    // return.
    EXPECT_EQ(outcome(client->download()), "webdav: 404 Not Found for " + address);
    // Deleting what is not there succeeds, so cleaning up can be repeated without first asking
    // whether the file exists.
    EXPECT_EQ(outcome(client->delete_file(client->url())), "ok");
    // The error names the source of the MOVE, not its target.
    EXPECT_EQ(outcome(client->move_to(client->url(), url_of("elsewhere.kdbx"), true)),
              "webdav: 404 Not Found for " + address);
    // A folder that does not exist cannot take a file.
    const std::string deeper = apache->url("no-folder/db.kdbx");
    EXPECT_EQ(outcome(client->put(parse_url(deeper), bytes_of("x"))), "webdav: 409 Conflict for " + deeper);
}

TEST_F(WebdavApache, DeleteRemovesTheFile)
{
    const auto client = client_for("doomed.kdbx");
    apache->write_file("doomed.kdbx", "bye");
    EXPECT_EQ(outcome(client->delete_file(client->url())), "ok");
    EXPECT_FALSE(apache->read_file("doomed.kdbx"));
    // The second DELETE finds nothing and still reports success.
    EXPECT_EQ(outcome(client->delete_file(client->url())), "ok");
}

TEST_F(WebdavApache, WrongCredentialsAreRefusedForEveryRequest)
{
    apache->write_file("locked.kdbx", "secret contents");
    const std::string address = apache->url("locked.kdbx");
    const std::string refusal = "webdav: 401 Unauthorized for " + address;
    // A wrong password, an unknown user with a valid password, and two pairs made of pieces of the
    // second user's credentials. Those would get in if a name or password were cut at a space or
    // colon on the way and compared in part.
    for (const auto& [username, password] : {std::pair{"tester", "wrong"}, std::pair{"nobody", "secret"},
                                              std::pair{"anna ö", "pa:ss"}, std::pair{"anna", "ss wörd"}}) {
        const auto client = client_for("locked.kdbx", username, password);
        EXPECT_EQ(outcome(client->version()), refusal) << username;
        EXPECT_EQ(outcome(client->download()), refusal) << username;
        EXPECT_EQ(outcome(client->put(client->url(), bytes_of("overwritten"))), refusal) << username;
        // For a MOVE too the refusal names the source, so one expected message fits all five
        // requests.
        EXPECT_EQ(outcome(client->move_to(client->url(), url_of("stolen.kdbx"), true)), refusal) << username;
        EXPECT_EQ(outcome(client->delete_file(client->url())), refusal) << username;
    }
    EXPECT_EQ(apache->read_file("locked.kdbx"), "secret contents");
}

// A space and "ö" in the user name, ":", " " and "ö" in the password; file names with both.
TEST_F(WebdavApache, CredentialsAndNamesBeyondAscii)
{
    const auto client = client_for("Anna%20%C3%B6.kdbx", "anna ö", "pa:ss wörd");
    // file_name() stays percent-encoded, so a suffix can be appended and the result passed to
    // sibling_url without encoding it twice. On disk the server stores the decoded name, as the
    // read below shows.
    EXPECT_EQ(client->file_name(), "Anna%20%C3%B6.kdbx");
    const auto temporary = client->sibling_url(client->file_name() + ".sync-k3j2h1");
    ASSERT_TRUE(temporary) << outcome(temporary);
    ASSERT_EQ(outcome(client->put(*temporary, bytes_of("ö"))), "ok");
    EXPECT_EQ(apache->read_file("Anna ö.kdbx.sync-k3j2h1"), "ö");
    // Here the encoded name also travels in the Destination header, not just in the request line.
    const auto moved = client->move_to(*temporary, client->url(), false);
    ASSERT_TRUE(moved && *moved) << outcome(moved);
    const auto file = client->download();
    ASSERT_TRUE(file) << outcome(file);
    EXPECT_EQ(text_of_bytes(file->bytes), "ö");
}

TEST_F(WebdavApache, TheServerIsVerified)
{
    apache->write_file("verified.kdbx", "x");
    const std::string port = std::to_string(apache->port());
    // The certificate covers both loopback addresses. The IPv6 one needs brackets in a URL, or its
    // colons would be taken for the port separator.
    for (const std::string host : {"127.0.0.1", "[::1]"}) {
        const auto by_address = testing::make_client("https://" + host + ":" + port + "/dav/verified.kdbx", "tester",
                                                     "secret", ClientOptions{.ca_file = apache->ca_file(), .timeouts = {}});
        EXPECT_EQ(outcome(by_address->version()), "ok") << host;
    }
    // The system's authorities do not know the test authority.
    const auto untrusting = testing::make_client(apache->url("verified.kdbx"), "tester", "secret");
    const auto unknown = untrusting->version();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().tag(), SyncError::Tag::Http);
    EXPECT_NE(unknown.error().message().find("certificate"), std::string::npos) << unknown.error().message();
    // A name the certificate was not made for; it still reaches the server on loopback.
    const auto misnamed = testing::make_client("https://dav.localhost:" + port + "/dav/verified.kdbx", "tester",
                                               "secret", ClientOptions{.ca_file = apache->ca_file(), .timeouts = {}});
    const auto wrong_name = misnamed->version();
    ASSERT_FALSE(wrong_name);
    EXPECT_EQ(wrong_name.error().tag(), SyncError::Tag::Http);
    EXPECT_NE(wrong_name.error().message().find("dav.localhost"), std::string::npos) << wrong_name.error().message();
}

// The requests of an upload pass, one after another, on one connection with one TLS handshake.
TEST_F(WebdavApache, APassReusesOneConnection)
{
    const auto client = client_for("pooled.kdbx");
    apache->write_file("pooled.kdbx", "old");
    // The log is shared with the tests that ran before, so this test looks at what comes after
    // this mark.
    const std::size_t requests_before = apache->requests().size();
    const auto temporary = *client->sibling_url("pooled.kdbx.sync-abc123");
    const auto backup = *client->sibling_url("pooled.backup-1.kdbx");
    // The order of a real pass: probe, download, PUT of the temporary file, probe, move aside,
    // move into place, DELETE of the backup. That makes seven requests.
    ASSERT_EQ(outcome(client->version()), "ok");
    ASSERT_EQ(outcome(client->download()), "ok");
    ASSERT_EQ(outcome(client->put(temporary, bytes_of("new"))), "ok");
    ASSERT_EQ(outcome(client->version()), "ok");
    ASSERT_EQ(outcome(client->move_to(client->url(), backup, true)), "ok");
    ASSERT_EQ(outcome(client->move_to(temporary, client->url(), false)), "ok");
    ASSERT_EQ(outcome(client->delete_file(backup)), "ok");
    EXPECT_EQ(apache->read_file("pooled.kdbx"), "new");

    const auto requests = apache->requests(requests_before + 7);
    ASSERT_EQ(requests.size(), requests_before + 7);
    std::size_t new_connections = 0;
    for (std::size_t i = requests_before; i < requests.size(); ++i) {
        // The same client port throughout means the same TCP connection, seen from the server's
        // side.
        EXPECT_EQ(requests[i].client_port, requests[requests_before].client_port) << requests[i].method;
        // Counts the requests that were the first on their connection. Exactly one may be, the
        // opening one, as this client is new and has no earlier connection to reuse.
        new_connections += requests[i].request_on_connection == 0 ? 1 : 0;
    }
    EXPECT_EQ(new_connections, 1u);
    // The client's own count has to agree with the server's log, which rules out a connection that
    // was opened but carried no request.
    EXPECT_EQ(client->connections_opened(), 1u);
}

}  // namespace
}  // namespace tarnwick::sync
