// Several clients at once on one vault, as the listener runs their request jobs side by side on
// the blocking pool: the host's vault mutex and the file lock order their changes, and none is
// lost.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "browser/request.hpp"
#include "support/browser_client.hpp"
#include "support/browser_host_fixture.hpp"

namespace tarnwick::browser {
namespace {

using testing::BrowserSession;
using testing::json;

// Each client saves to its own site and reads it back after each save, so a client's expected
// count depends on its own progress alone, however the threads interleave.
TEST(ConcurrentRequests, ClientsSavingAndReadingAtOnceLoseNoLogin)
{
    testing::BrowserVault vault;
    constexpr int clients = 4;
    constexpr int logins = 5;
    std::vector<std::unique_ptr<BrowserSession>> sessions;
    // Pairing runs one client after another, because the queue of answers is shared: client 0 must
    // take its own name before the next one is queued.
    for (int c = 0; c < clients; ++c) {
        sessions.push_back(std::make_unique<BrowserSession>(vault.host));
        sessions.back()->exchange_keys();
        vault.host.pairing_answers.push_back(fmt::format("client {}", c));
        ASSERT_TRUE(sessions.back()->associate().inner);
    }
    // From here on the clock is moved only by the test's threads through the host, one at a time.
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to separate elements and need no lock; the
    // counters are read after the joins. Assertions are left to the main thread.
    std::vector<int> failures(clients, 0);
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            BrowserSession& session = *sessions[static_cast<std::size_t>(c)];
            for (int n = 0; n < logins; ++n) {
                Json login(Json::value_t::object);
                login["url"] = json_text(fmt::format("https://site{}.example/", c));
                login["login"] = json_text(fmt::format("user{}", n));
                login["password"] = json_text("pw");
                const auto saved = session.call("set-login", login);
                if (!saved.inner || text_member(*saved.inner, "error") != "success")
                    ++failures[static_cast<std::size_t>(c)];
                Json page(Json::value_t::object);
                page["url"] = json_text(fmt::format("https://site{}.example/", c));
                const auto found = session.call("get-logins", page);
                // After the save in round n the site holds n + 1 logins: in round 2 these are
                // user0, user1 and user2, so 3 are expected.
                if (!found.inner || (*found.inner)["count"] != Json(static_cast<std::uint64_t>(n + 1)))
                    ++failures[static_cast<std::size_t>(c)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(clients, 0));
    // Collects the distinct pairs of title and user name from the reopened file. With 4 clients
    // and 5 logins there must be 20; a save overwritten by another client would leave fewer.
    std::set<std::string> saved;
    for (const auto& [id, entry] : vault.reopened().entries)
        saved.insert(fmt::format("{} {}", entry.get("Title").value_or(""), entry.get("UserName").value_or("")));
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(clients * logins));
}

// A host that never runs the callback.
class BrokenHost final : public BrowserHost {
public:
    void with_vault(const VaultCallback&) override {}
    std::optional<std::string> ask_pairing(std::string_view, std::optional<std::string_view>,
                                           const std::atomic<bool>&) override
    {
        // This and the other answers below merely complete the interface by declining; the empty
        // with_vault is what the test is about.
        return std::nullopt;
    }
    void request_unlock() override {}
    void lock_vault() override {}
    void vault_changed() override {}
    PasskeyCreateAnswer ask_passkey_create(std::string_view, std::string_view, std::string_view,
                                           std::span<const passkey::PasskeyCandidate>, std::uint64_t,
                                           const std::atomic<bool>&) override
    {
        return {PasskeyCreateAnswer::Declined{}};
    }
    std::optional<std::string> ask_passkey_sign_in(std::string_view, std::string_view,
                                                   std::span<const passkey::PasskeyCandidate>, std::uint64_t,
                                                   const std::atomic<bool>&) override
    {
        return std::nullopt;
    }
};

// The key exchange stands outside EXPECT_DEATH and so has to work without the vault. The request
// for the hash needs it; the statement runs in a child process, whose error output must match the
// given text.
TEST(ConcurrentRequestsDeathTest, AHostThatDoesNotRunTheCallbackStopsTheProgram)
{
    BrokenHost host;
    BrowserSession session(host);
    session.exchange_keys();
    EXPECT_DEATH(session.call("get-databasehash"), "the host runs the callback once");
}

}  // namespace
}  // namespace tarnwick::browser
