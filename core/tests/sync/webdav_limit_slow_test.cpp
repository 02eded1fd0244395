// The download limit at its boundary, with bodies of the real size (256 MiB) over loopback.

#include "sync/webdav_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scripted_server.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using testing::make_client;
using testing::outcome;
using testing::ScriptedResponse;
using testing::ScriptedServer;

const std::vector<testing::HttpHeader> etag{{"ETag", "\"big\""}};

TEST(WebdavDownloadLimit, ABodyOfExactlyTheLimitIsRead)
{
    ScriptedServer server;
    server.respond_with(ScriptedResponse{.headers = etag, .generated_bytes = download_limit});
    server.respond_with(ScriptedResponse{.headers = etag, .generated_bytes = download_limit, .close_delimited = true});
    const auto client = make_client(server.url("/dav/db.kdbx"));
    for (const char* kind : {"announced", "unannounced"}) {
        const auto file = client->download();
        ASSERT_TRUE(file) << kind << ": " << outcome(file);
        EXPECT_EQ(file->bytes.size(), download_limit) << kind;
        EXPECT_TRUE(std::ranges::all_of(file->bytes, [](std::uint8_t b) { return b == 'x'; })) << kind;
    }
}

TEST(WebdavDownloadLimit, ABodyWithoutLengthIsRefusedOncePastTheLimit)
{
    ScriptedServer server;
    // Far more than the limit: the client must stop reading, not wait for the end.
    server.respond_with(ScriptedResponse{.headers = etag, .generated_bytes = 4 * download_limit, .close_delimited = true});
    const std::string address = server.url("/dav/db.kdbx");
    const auto file = make_client(address)->download();
    ASSERT_FALSE(file);
    const auto* too_large = file.error().get<SyncError::TooLarge>();
    ASSERT_NE(too_large, nullptr) << file.error().message();
    EXPECT_EQ(too_large->name, address);
    // The bytes received so far: past the limit by less than one piece.
    EXPECT_GT(too_large->size, download_limit);
    EXPECT_LE(too_large->size, download_limit + 1024 * 1024);
    EXPECT_EQ(file.error().message(),
              address + " is " + std::to_string(too_large->size) + " bytes, more than this app downloads");
}

TEST(WebdavDownloadLimit, ALengthOneByteOverIsRefusedUnread)
{
    ScriptedServer server;
    server.respond_with(ScriptedResponse{.headers = etag, .generated_bytes = download_limit + 1});
    const std::string address = server.url("/dav/db.kdbx");
    EXPECT_EQ(outcome(make_client(address)->download()),
              address + " is 268435457 bytes, more than this app downloads");
}

}  // namespace
}  // namespace tarnwick::sync
