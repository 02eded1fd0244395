/*
 * Runs the client against a scripted HTTP server and checks both ends: what the client returns and
 * what the server recorded. A test first queues answers with respond_with and then makes its
 * calls; answers are used up in the order queued, so the two sequences must stay in step. The
 * fixture gives each test a fresh server and a client pointed at it, and some tests add clients
 * with other credentials or timeouts. Together they pin down the request headers, the meaning of
 * statuses, the limits on size and time, and the sharing of one connection.
 */
#include "sync/webdav_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/scripted_server.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using testing::answer;
using testing::HttpHeader;
using testing::make_client;
using testing::outcome;
using testing::parse_url;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;
using namespace std::chrono_literals;

// Answers to HEAD and GET need an ETag or a Last-Modified to succeed, so tests that are about
// something else send this one.
const std::vector<HttpHeader> etag_header{{"ETag", "\"v1\""}};

class WebdavClient : public ::testing::Test {
protected:
    std::string database_url() const { return server.url("/dav/db.kdbx"); }
    // Joins the strings itself instead of asking the client's sibling_url, so these tests do not
    // depend on that method. Names are given percent-encoded, as in a%20b.
    url::Url sibling(std::string_view name) const { return parse_url(server.url("/dav/") + std::string(name)); }
    // Reports a wrong count without stopping, because the ASSERT macros return nothing and so
    // cannot be used in a function with a result. With no request at all it answers an empty one,
    // as front() on an empty vector is undefined.
    RecordedRequest only_request() const
    {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    // Must stay above client: members are initialized in the order declared, and the client's
    // initializer reads the server's address through database_url().
    ScriptedServer server;
    std::shared_ptr<const Client> client = make_client(database_url());
};

// Each request carries exactly the headers it needs and nothing of the HTTP client's own beyond
// Host and Accept: no User-Agent, Accept-Encoding, Content-Type or Expect.
TEST_F(WebdavClient, EachRequestKindSendsExactlyItsHeaders)
{
    // What is sent for user anna with password secret, the same pair as in the first row of the
    // credentials test below.
    const std::string basic = "Basic YW5uYTpzZWNyZXQ=";
    const std::string host = server.authority();
    // The zero byte and 0xff show that a body is sent by its length and not as text. Six bytes
    // give the Content-Length of 6 expected below.
    const std::vector<std::uint8_t> bytes{'k', 'd', 'b', 'x', 0, 0xff};
    // Seven answers for the seven calls below, in the same order. HEAD and GET come first and get
    // an ETag, without which they would fail; the changes need only a success status.
    server.respond_with(answer(200, "OK", etag_header));
    server.respond_with(answer(200, "OK", etag_header));
    server.respond_with(answer(201, "Created"));
    server.respond_with(answer(201, "Created"));
    server.respond_with(answer(204, "No Content"));
    server.respond_with(answer(204, "No Content"));
    server.respond_with(answer(204, "No Content"));
    ASSERT_EQ(outcome(client->version()), "ok");
    ASSERT_EQ(outcome(client->download()), "ok");
    ASSERT_EQ(outcome(client->put(sibling("db.kdbx.sync-1"), bytes)), "ok");
    // The last argument becomes the Overwrite header: false sends F, so that a file already at the
    // destination is not replaced, and true sends T.
    ASSERT_EQ(outcome(client->move_to(sibling("db.kdbx"), sibling("db.backup.kdbx"), false)), "ok");
    ASSERT_EQ(outcome(client->move_to(sibling("db.kdbx.sync-1"), sibling("db.kdbx"), true)), "ok");
    // Takes no overwrite argument, yet the request says Overwrite: T; the If-Match tag is the
    // condition here. The tag is passed with its quotes and must arrive unchanged.
    ASSERT_EQ(outcome(client->move_if_match(sibling("a%20b"), sibling("db.kdbx"), "\"17-5f\"")), "ok");
    ASSERT_EQ(outcome(client->delete_file(sibling("old.kdbx"))), "ok");

    const std::string destination = "http://" + host + "/dav/db.kdbx";
    // The lists are compared whole, so an extra header, a missing one or a different order fails.
    // Only PUT has a Content-Length.
    const std::vector<std::vector<HttpHeader>> expected = {
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}, {"Content-Length", "6"}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic},
         {"Destination", "http://" + host + "/dav/db.backup.kdbx"}, {"Overwrite", "F"}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}, {"Destination", destination}, {"Overwrite", "T"}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}, {"Destination", destination}, {"Overwrite", "T"},
         {"If-Match", "\"17-5f\""}},
        {{"Host", host}, {"Accept", "*/*"}, {"Authorization", basic}},
    };
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"HEAD", "/dav/db.kdbx"}, {"GET", "/dav/db.kdbx"}, {"PUT", "/dav/db.kdbx.sync-1"},
        {"MOVE", "/dav/db.kdbx"}, {"MOVE", "/dav/db.kdbx.sync-1"}, {"MOVE", "/dav/a%20b"},
        {"DELETE", "/dav/old.kdbx"},
    };
    const auto requests = server.requests();
    // The loop indexes the lists by request number, so a differing count has to end the test
    // before it.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, lines[i].first) << i;
        EXPECT_EQ(requests[i].target, lines[i].second) << i;
        EXPECT_EQ(requests[i].version, "HTTP/1.1") << i;
        EXPECT_EQ(requests[i].headers, expected[i]) << requests[i].method << " " << requests[i].target;
    }
    // The length is given because a string made from the literal alone would end at its zero byte.
    EXPECT_EQ(requests[2].body, std::string("kdbx\0\xff", 6));
    // One connection carried them all.
    EXPECT_EQ(server.connections(), 1u);
    // The client's own count has to agree with what the server saw: the seven requests reused the
    // first connection.
    EXPECT_EQ(client->connections_opened(), 1u);
}

// libcurl asks for 100-continue before bodies over 1 MiB unless told not to.
TEST_F(WebdavClient, ALargeUploadGoesWithoutExpect)
{
    server.respond_with(answer(201, "Created"));
    const std::vector<std::uint8_t> large(3 * 1024 * 1024, 0x5a);
    ASSERT_EQ(outcome(client->put(client->url(), large)), "ok");
    const auto put = only_request();
    // Comparing the whole list of names, instead of looking for Expect alone, also catches any
    // other header that a large body might bring in.
    EXPECT_EQ(put.header_names(), (std::vector<std::string>{"Host", "Accept", "Authorization", "Content-Length"}));
    EXPECT_EQ(put.body.size(), large.size());
}

TEST_F(WebdavClient, BodiesAreNotDecoded)
{
    // The explicit length keeps the zero bytes, at the first of which the literal would otherwise
    // end.
    const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    // The answer claims gzip although the client never asked for an encoding. The bytes must still
    // come back as sent, because they are the stored file itself.
    server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"z\""}, {"Content-Encoding", "gzip"}}, .body = gzip_bytes});
    const auto file = client->download();
    ASSERT_TRUE(file) << outcome(file);
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), gzip_bytes);
}

// The operation is a name for run(), not always an HTTP method: MOVE-IF-MATCH goes out as a MOVE.
struct StatusCase {
    std::string_view operation;
    int status;
    std::string_view reason;
    std::string answer;  // "absent", "true", "false", "ok" or the error's display text
};

// Makes one call and turns its result into text that a table can hold. HEAD and GET use the
// client's own URL; other is the target of PUT and DELETE and the source of both moves. A name not
// matched earlier runs move_if_match, so a new operation needs its own branch before that.
std::string run(const Client& client, const url::Url& other, std::string_view operation)
{
    if (operation == "HEAD") {
        const auto version = client.version();
        // The result has two layers: an error, or an optional that is empty when there is no file.
        // The empty case is picked out here because outcome() says "ok" for it too.
        return version && !*version ? "absent" : outcome(version);
    }
    if (operation == "GET")
        return outcome(client.download());
    if (operation == "PUT")
        return outcome(client.put(other, std::vector<std::uint8_t>{1, 2, 3}));
    if (operation == "DELETE")
        return outcome(client.delete_file(other));
    // Both moves end at the client's own URL, yet their errors name other: a MOVE is sent to its
    // source.
    const auto moved = operation == "MOVE" ? client.move_to(other, client.url(), true)
                                           : client.move_if_match(other, client.url(), "\"e\"");
    // False is not an error: it means that the server answered 412, so the condition of the move
    // did not hold and nothing was moved.
    return moved ? (*moved ? "true" : "false") : moved.error().message();
}

TEST_F(WebdavClient, StatusRulesOfEachRequest)
{
    const std::string db = database_url();
    const std::string other = server.url("/dav/other");
    // The same status means different things by operation. A 404 is "absent" for HEAD, success for
    // DELETE, since the file is gone either way, and an error for GET and MOVE. A 412 is false for
    // the moves but an error for PUT. A 207 is refused although it is a 2xx, because its body may
    // report failures. The reason in a message comes from the code and not from the server: 599 is
    // sent with "Whatever" and reported as unknown.
    const StatusCase cases[] = {
        {"HEAD", 200, "OK", "ok"},
        // Only a 200 describes the file: a 207 is a folder listing, any other 2xx no file at all.
        {"HEAD", 207, "Multi-Status", "webdav: 207 Multi-Status for " + db},
        {"HEAD", 204, "No Content", "webdav: 204 No Content for " + db},
        {"HEAD", 203, "Non-Authoritative Information", "webdav: 203 Non-Authoritative Information for " + db},
        {"HEAD", 404, "Not Found", "absent"},
        {"HEAD", 401, "Unauthorized", "webdav: 401 Unauthorized for " + db},
        {"HEAD", 301, "Moved Permanently", "webdav: 301 Moved Permanently for " + db},
        {"HEAD", 500, "Internal Server Error", "webdav: 500 Internal Server Error for " + db},
        {"GET", 200, "OK", "ok"},
        {"GET", 207, "Multi-Status", "webdav: 207 Multi-Status for " + db},
        {"GET", 206, "Partial Content", "webdav: 206 Partial Content for " + db},
        {"GET", 201, "Created", "webdav: 201 Created for " + db},
        {"GET", 404, "Not Found", "webdav: 404 Not Found for " + db},
        {"GET", 302, "Found", "webdav: 302 Found for " + db},
        {"GET", 599, "Whatever", "webdav: 599 <unknown status code> for " + db},
        {"PUT", 201, "Created", "ok"},
        {"PUT", 204, "No Content", "ok"},
        {"PUT", 207, "Multi-Status", "webdav: 207 Multi-Status for " + other},
        {"PUT", 412, "Precondition Failed", "webdav: 412 Precondition Failed for " + other},
        {"PUT", 507, "Insufficient Storage", "webdav: 507 Insufficient Storage for " + other},
        {"MOVE", 201, "Created", "true"},
        {"MOVE", 204, "No Content", "true"},
        {"MOVE", 412, "Precondition Failed", "false"},
        {"MOVE", 207, "Multi-Status", "webdav: 207 Multi-Status for " + other},
        {"MOVE", 404, "Not Found", "webdav: 404 Not Found for " + other},
        {"MOVE", 308, "Permanent Redirect", "webdav: 308 Permanent Redirect for " + other},
        {"MOVE-IF-MATCH", 201, "Created", "true"},
        {"MOVE-IF-MATCH", 412, "Precondition Failed", "false"},
        {"MOVE-IF-MATCH", 423, "Locked", "webdav: 423 Locked for " + other},
        {"DELETE", 204, "No Content", "ok"},
        {"DELETE", 200, "OK", "ok"},
        {"DELETE", 404, "Not Found", "ok"},
        {"DELETE", 207, "Multi-Status", "webdav: 207 Multi-Status for " + other},
        {"DELETE", 403, "Forbidden", "webdav: 403 Forbidden for " + other},
    };
    const url::Url other_url = parse_url(other);
    // Each answer carries an ETag, so a refused HEAD or GET is refused for its status and not for
    // lack of a version.
    for (const auto& c : cases) {
        // A redirect offers somewhere to go; it is never followed.
        server.respond_with(answer(c.status, std::string(c.reason),
                                   {{"ETag", "\"v\""}, {"Location", server.url("/elsewhere")}}));
        // The server keeps the requests of all earlier cases, so only the difference counts.
        // Exactly one more means that the client neither followed the Location nor tried again.
        const std::size_t before = server.requests().size();
        EXPECT_EQ(run(*client, other_url, c.operation), c.answer) << c.operation << " " << c.status;
        EXPECT_EQ(server.requests().size(), before + 1) << c.operation << " " << c.status;
    }
}

// The bodies of answers to PUT, MOVE and DELETE are read and dropped, but no further than 1 MiB:
// a server sending without end once held the request for its whole timeout.
TEST_F(WebdavClient, AnswersToChangesReadAtMostOneMebibyteOfBody)
{
    const std::uint64_t mebibyte = 1024 * 1024;
    const std::string other = server.url("/dav/other");
    const url::Url other_url = parse_url(other);
    // Each with a success that may carry a body (a 204 never does).
    const std::pair<std::string_view, int> operations[] = {{"PUT", 201}, {"MOVE", 201}, {"DELETE", 200}};
    for (const auto& [operation, with_body] : operations) {
        // A body of exactly the limit still passes; the next answer is a single byte longer,
        // 1048577, and is refused.
        server.respond_with(ScriptedResponse{.status = with_body, .reason = "OK", .generated_bytes = mebibyte});
        EXPECT_EQ(run(*client, other_url, operation), operation == "MOVE" ? "true" : "ok") << operation;

        const std::string refused = "http: the answer to " + std::string(operation) + " " + other +
                                    " has a body of more than the 1048576 bytes read";
        server.respond_with(ScriptedResponse{.status = with_body, .reason = "OK", .generated_bytes = mebibyte + 1});
        EXPECT_EQ(run(*client, other_url, operation), refused) << operation;
        // An endless body, or one far longer than it says: the request ends at the bound, not at the
        // timeout.
        const auto started = std::chrono::steady_clock::now();
        server.respond_with(ScriptedResponse{.status = with_body, .reason = "OK",
                                             .generated_bytes = std::uint64_t{64} << 30, .close_delimited = true});
        EXPECT_EQ(run(*client, other_url, operation), refused) << operation;
        // 64 is made a 64-bit value before the shift, as it would overflow an int. The result is
        // 64 GiB, far more than could be read in the time allowed below.
        server.respond_with(ScriptedResponse{.status = with_body, .reason = "OK", .generated_bytes = std::uint64_t{64} << 30});
        EXPECT_EQ(run(*client, other_url, operation), refused) << operation;
        // The time covers both oversized answers of this operation.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << operation;
    }
    // The client goes on working after each refusal.
    server.respond_with(answer(204, "No Content"));
    EXPECT_EQ(outcome(client->delete_file(other_url)), "ok");
}

// libcurl fails on a header line over 100 KiB with only "Out of memory"; the answer says what the
// server did, and so does a head of many lines that together are too long.
TEST_F(WebdavClient, AResponseHeaderTooLongIsSaidToBeSo)
{
    const std::string too_long = "http: the server's response header was too long";
    // Each of these lines is far below the limit for one line, but 400 of them come to more than
    // 400,000 bytes, so only the total can be what is refused.
    std::vector<HttpHeader> many;
    for (int i = 0; i < 400; ++i)
        many.push_back({"X-Filler-" + std::to_string(i), std::string(1000, 'f')});
    // The long line comes after the ETag, before it, and as the ETag itself: a version that was
    // already read does not rescue the answer.
    const std::vector<std::vector<HttpHeader>> heads = {
        {{"ETag", "\"v\""}, {"X-Huge", std::string(1'000'000, 'h')}},
        {{"X-Huge", std::string(200'000, 'h')}, {"ETag", "\"v\""}},
        {{"ETag", "\"" + std::string(150'000, 'e') + "\""}},
        many,
    };
    // The number printed on failure is the count of headers, which tells the heads apart except
    // for the first two, both of which have two.
    for (const auto& headers : heads) {
        server.respond_with(answer(200, "OK", headers));
        EXPECT_EQ(outcome(client->version()), too_long) << headers.size();
        server.respond_with(ScriptedResponse{.headers = headers, .body = "KDBX"});
        EXPECT_EQ(outcome(client->download()), too_long) << headers.size();
        server.respond_with(answer(201, "Created", headers));
        EXPECT_EQ(outcome(client->put(client->url(), std::vector<std::uint8_t>{1})), too_long) << headers.size();
    }
    // A long head within the bounds is read as usual.
    server.respond_with(answer(200, "OK", {{"ETag", "\"v\""}, {"X-Long", std::string(90'000, 'l')}}));
    EXPECT_EQ(outcome(client->version()), "ok");
}

TEST_F(WebdavClient, VersionComesFromTheEtagElseLastModified)
{
    const std::string modified = "Tue, 15 Dec 2026 13:22:46 GMT";
    // Six answers for the six calls below, in order. They cover a weak tag, a strong one under a
    // lower-case field name, a doubled field whose first value ends in a tab, a tag with a control
    // character, a date alone, and neither field.
    server.respond_with(answer(200, "OK", {{"ETag", "W/\"3-5f\""}, {"Last-Modified", modified}}));
    server.respond_with(answer(200, "OK", {{"etag", "\"3-5f\""}}));
    server.respond_with(answer(200, "OK", {{"ETag", "w/\"lower\"\t"}, {"ETag", "\"second\""}}));
    server.respond_with(answer(200, "OK", {{"ETag", "\"bad\x01\""}, {"Last-Modified", modified}}));
    server.respond_with(answer(200, "OK", {{"Last-Modified", modified}}));
    server.respond_with(answer(200, "OK", {{"Content-Type", "application/octet-stream"}}));
    const auto weak = client->version();
    // Both layers are checked before the double dereference below, which would be undefined for an
    // error as well as for an absent file.
    ASSERT_TRUE(weak && *weak) << outcome(weak);
    // The second part is filled only by a strong tag. If-Match compares strongly, so a weak tag or
    // a date can tell versions apart but cannot serve as its condition.
    EXPECT_EQ(**weak, (RemoteVersion{"W/\"3-5f\"", std::nullopt}));
    const auto strong = client->version();
    ASSERT_TRUE(strong && *strong) << outcome(strong);
    EXPECT_EQ(**strong, (RemoteVersion{"\"3-5f\"", "\"3-5f\""}));
    // Only a capital W marks a weak tag; the first ETag field counts.
    const auto lower = client->version();
    ASSERT_TRUE(lower && *lower) << outcome(lower);
    // The tab is trimmed, and w/ in lower case is kept as part of a strong tag, so both parts are
    // equal.
    EXPECT_EQ(**lower, (RemoteVersion{"w/\"lower\"", "w/\"lower\""}));
    const auto unprintable = client->version();
    ASSERT_TRUE(unprintable && *unprintable) << outcome(unprintable);
    // The control character makes the tag unusable, and the date steps in as if no ETag had been
    // sent.
    EXPECT_EQ(**unprintable, (RemoteVersion{modified, std::nullopt}));
    const auto dated = client->version();
    ASSERT_TRUE(dated && *dated) << outcome(dated);
    EXPECT_EQ(**dated, (RemoteVersion{modified, std::nullopt}));
    const auto none = client->version();
    // A 200 without a version is an error and not an empty optional, which stands for a file that
    // does not exist.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().tag(), SyncError::Tag::NoVersion);
    EXPECT_EQ(none.error().message(), "webdav response has neither etag nor last-modified for " + database_url());
}

TEST_F(WebdavClient, DownloadAnswersTheBodyAndItsVersion)
{
    const std::string body("KDBX\0\x01\x02\xff", 8);
    server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"7\""}}, .body = body});
    // The generated bytes follow the body, so the download is 8 + 300,000 = 300,008 bytes long.
    server.respond_with(ScriptedResponse{.headers = {{"ETag", "\"8\""}}, .body = body, .generated_bytes = 300'000,
                                         .close_delimited = true});
    const auto file = client->download();
    ASSERT_TRUE(file) << outcome(file);
    EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), body);
    EXPECT_EQ(file->version, (RemoteVersion{"\"7\"", "\"7\""}));
    // Without a length the body runs to the end of the connection.
    const auto unannounced = client->download();
    ASSERT_TRUE(unannounced) << outcome(unannounced);
    EXPECT_EQ(unannounced->bytes.size(), body.size() + 300'000);
    EXPECT_EQ(unannounced->version.value, "\"8\"");
}

// A download without a version, or announcing more than the limit, is refused before its body:
// the server here never sends the body, so waiting for it would end only at the read timeout.
TEST_F(WebdavClient, DownloadRefusesBeforeReadingTheBody)
{
    // The read timeout of 20 seconds is twice the time allowed at the end, so a client that waited
    // for a body would fail the test.
    auto patient = make_client(database_url(), "anna", "secret", ClientOptions{.ca_file = {}, .timeouts = {.read = 20s}});
    server.respond_with(ScriptedResponse{.body = "never sent", .stall_after = 0});
    // The size is only announced, so no such body has to exist. The limit is 268,435,456 bytes,
    // and one more gives the number in the message below.
    server.respond_with(ScriptedResponse{.headers = etag_header, .announced_length = download_limit + 1, .stall_after = 0});
    const auto started = std::chrono::steady_clock::now();
    const auto unversioned = patient->download();
    EXPECT_EQ(outcome(unversioned), "webdav response has neither etag nor last-modified for " + database_url());
    // That this call gets its own answer also shows that the client is still usable after
    // abandoning the stalled one.
    const auto too_large = patient->download();
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().tag(), SyncError::Tag::TooLarge);
    EXPECT_EQ(too_large.error().message(), database_url() + " is 268435457 bytes, more than this app downloads");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(WebdavClient, ReadTimeoutEndsARequestThatReceivesNothing)
{
    auto hasty = make_client(database_url(), "anna", "secret", ClientOptions{.ca_file = {}, .timeouts = {.read = 400ms}});
    // Silence is tested at two points: here before the response begins, and in the next answer
    // after 10 of its 1,010 body bytes.
    server.respond_with(ScriptedResponse{.headers = etag_header, .delay = 30s});
    server.respond_with(ScriptedResponse{.headers = etag_header, .body = "0123456789", .generated_bytes = 1000,
                                         .stall_after = 10});
    // Data that keeps coming, if slowly, is no timeout.
    server.respond_with(ScriptedResponse{.headers = etag_header, .body = "slowly", .pace = 250ms});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(hasty->version()), "http: no data received for 0.4 seconds");
    const auto stalled = hasty->download();
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().tag(), SyncError::Tag::Http);
    EXPECT_EQ(stalled.error().message(), "http: no data received for 0.4 seconds");
    // Far below the 30 seconds of the first delay, so the client must have given up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    const auto slow = hasty->download();
    ASSERT_TRUE(slow) << outcome(slow);
    EXPECT_EQ(std::string(slow->bytes.begin(), slow->bytes.end()), "slowly");
}

TEST_F(WebdavClient, RequestTimeoutEndsARequestThatTakesTooLong)
{
    // The read timeout is far longer than the request timeout, so only the latter can end this
    // request early.
    auto hasty = make_client(database_url(), "anna", "secret",
                             ClientOptions{.ca_file = {}, .timeouts = {.read = 20s, .request = 500ms}});
    server.respond_with(ScriptedResponse{.headers = etag_header, .delay = 30s});
    const auto started = std::chrono::steady_clock::now();
    const auto late = hasty->version();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().tag(), SyncError::Tag::Http);
    // Only the beginning is compared, because libcurl goes on with the measured time, which
    // differs from run to run.
    EXPECT_TRUE(late.error().message().starts_with("http: Operation timed out after ")) << late.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(WebdavClient, NoServerIsAnHttpError)
{
    std::string address;
    {
        // Started only to obtain an address and destroyed at the end of the block, so that nothing
        // listens there when the client connects.
        ScriptedServer gone;
        address = gone.url("/dav/db.kdbx");
    }
    const auto version = make_client(address)->version();
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().tag(), SyncError::Tag::Http);
    // The rest of the text is left open, as it depends on how the connection fails.
    EXPECT_TRUE(version.error().message().starts_with("http: ")) << version.error().message();
}

TEST_F(WebdavClient, CredentialsAreJoinedAndEncodedUnchecked)
{
    // User name and password are joined by a colon and encoded as UTF-8 bytes. A colon inside
    // either is passed on as it is, so the second row encodes a:b:c:d, and two empty strings still
    // give the colon alone.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"anna", "secret", "Basic YW5uYTpzZWNyZXQ="},
        {"a:b", "c:d", "Basic YTpiOmM6ZA=="},
        {"", "", "Basic Og=="},
        {"jürgen ö", "pä ss:wörd", "Basic asO8cmdlbiDDtjpww6Qgc3M6d8O2cmQ="},
        {" ", " ", "Basic IDog"},
    };
    for (const auto& [username, password, header] : cases) {
        // A 404 is enough here: HEAD takes it as an absent file, for which outcome() answers "ok",
        // so no ETag is needed.
        server.respond_with(answer(404, "Not Found"));
        ASSERT_EQ(outcome(make_client(database_url(), username, password)->version()), "ok");
        // The server is shared by all cases, so the request just made is the last one recorded.
        EXPECT_EQ(server.requests().back().header("Authorization"), header) << username;
    }
}

TEST_F(WebdavClient, RequestsFromSeveralThreadsTakeTurns)
{
    // Answers through a function instead of a queue, so any number of requests is served, in
    // whatever order the threads make them.
    ScriptedServer busy([](const RecordedRequest&) { return answer(200, "OK", etag_header); });
    auto shared = make_client(busy.url("/dav/db.kdbx"));
    std::vector<std::jthread> threads;
    // Four threads add to this at once, so it has to be atomic. They only count, and the checks
    // wait until they are done.
    std::atomic<int> succeeded = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                succeeded += shared->version().has_value() ? 1 : 0;
        });
    // Destroying a jthread joins it, so the numbers below are final. It also ends the threads
    // before succeeded goes away, which is declared after the vector and therefore destroyed
    // first.
    threads.clear();
    EXPECT_EQ(succeeded, 40);
    EXPECT_EQ(busy.requests().size(), 40u);
    // Requests overlapping in HTTP/1.1 would have needed further connections; a single one for all
    // 40 shows that they took turns.
    EXPECT_EQ(busy.connections(), 1u);
}

}  // namespace
}  // namespace tarnwick::sync
