/*
 * Checks which route the WebDAV client takes: straight to loopback servers and to names in
 * NO_PROXY, otherwise through the proxy that the environment names. A scripted server plays the
 * proxy, and the requests it recorded show whether and how it was asked. Each test first creates
 * the guard that clears the proxy variables, then sets its own, and only then makes the client.
 */
#include "sync/webdav_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scripted_server.hpp"
#include "support/webdav_clients.hpp"

namespace tarnwick::sync {
namespace {

using testing::make_client;
using testing::outcome;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::ScriptedServer;

constexpr const char* proxy_variables[] = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy",
                                           "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"};

// Sets proxy variables for one test and puts the environment back afterwards.
class ProxyEnvironment {
public:
    ProxyEnvironment()
    {
        for (const char* name : proxy_variables) {
            const char* value = std::getenv(name);
            // The value is copied before the variable is cleared, since the pointer from getenv
            // may not outlive a change to the environment. An absent variable is kept apart from
            // an empty one.
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Only names in proxy_variables are put back; another name set here would stay set after the
    // test.
    void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Refuses whatever it is asked, so a client that took the proxy by mistake would get an error
// instead of "ok".
ScriptedResponse refuse(const RecordedRequest&)
{
    return ScriptedResponse{.status = 403, .reason = "Forbidden"};
}

ScriptedResponse found(const RecordedRequest&)
{
    return ScriptedResponse{.headers = {{"ETag", "\"1\""}}};
}

TEST(WebdavProxy, LoopbackServersAreReachedDirectlyWhateverTheEnvironmentSays)
{
    ProxyEnvironment environment;
    ScriptedServer proxy(refuse);
    // NO_PROXY stays unset here, so the direct route comes from the loopback address alone.
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
        environment.set(name, proxy.url(""));
    ScriptedServer ipv4(found);
    ScriptedServer ipv6(found, ScriptedServer::Family::Ipv6);
    const std::string addresses[] = {
        ipv4.url("/dav/db.kdbx"),
        ipv6.url("/dav/db.kdbx"),
        "http://localhost:" + std::to_string(ipv4.port()) + "/dav/db.kdbx",
    };
    for (const auto& address : addresses)
        EXPECT_EQ(outcome(make_client(address)->version()), "ok") << address;
    // The localhost address carries this server's port as well, so two of the three calls end
    // here.
    EXPECT_EQ(ipv4.requests().size(), 2u);
    EXPECT_EQ(ipv6.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests().empty());
}

// The proxy is asked for a tunnel to the server and never sees the credentials.
TEST(WebdavProxy, OtherServersAreReachedThroughTheEnvironmentsProxy)
{
    for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        // A new guard for each round clears the variable of the round before, so each name is
        // shown to work alone.
        ProxyEnvironment environment;
        ScriptedServer proxy(refuse);
        environment.set(variable, proxy.url(""));
        const auto version = make_client("https://webdav.example/dav/db.kdbx")->version();
        ASSERT_FALSE(version) << variable;
        EXPECT_EQ(version.error().tag(), SyncError::Tag::Http) << variable;
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u) << variable;
        EXPECT_EQ(requests[0].method, "CONNECT");
        // 443 comes from the https scheme, as the address names no port.
        EXPECT_EQ(requests[0].target, "webdav.example:443");
        EXPECT_FALSE(requests[0].header("Authorization"));
        EXPECT_FALSE(requests[0].header("Proxy-Authorization"));
    }
}

TEST(WebdavProxy, NoProxyNamesServersToReachDirectly)
{
    ProxyEnvironment environment;
    ScriptedServer proxy(refuse);
    environment.set("HTTPS_PROXY", proxy.url(""));
    environment.set("NO_PROXY", "webdav.invalid");
    // The name cannot resolve, so the request fails; what matters is that the proxy was not asked.
    const auto direct = make_client("https://webdav.invalid/dav/db.kdbx", "anna", "secret",
                                    ClientOptions{.ca_file = {}, .timeouts = {.connect = std::chrono::seconds(3)}});
    EXPECT_EQ(direct->version().error().tag(), SyncError::Tag::Http);
    EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace tarnwick::sync
