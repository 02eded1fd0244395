/*
 * Builds the clients and addresses WebDAV tests start from, waits for a usable server version and
 * shortens sync results to text. The first three helpers report trouble through ADD_FAILURE, which
 * marks the running test as failed without stopping it, so each still returns a fallback value and
 * its caller runs on.
 */
#include "support/webdav_clients.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarnwick::testing {

std::shared_ptr<const sync::Client> make_client(std::string remote_url, std::string username,
                                                std::string_view password, sync::ClientOptions options)
{
    sync::RemoteAccount account{std::move(remote_url), std::move(username), kdbxmill::SecretText(password)};
    auto client = sync::Client::create(account, "/nowhere/db.kdbx", "/nowhere/state.toml", 3, std::move(options));
    if (!client) {
        ADD_FAILURE() << "no client for " << account.remote_url << ": " << client.error().message();
        return nullptr;
    }
    return std::move(*client);
}

url::Url parse_url(std::string_view address)
{
    auto parsed = url::Url::parse(address);
    if (!parsed) {
        ADD_FAILURE() << address << " does not parse: " << parsed.error().message();
        return *url::Url::parse("https://unparsable.invalid/");
    }
    return std::move(*parsed);
}

sync::RemoteVersion strong_version_of(const sync::Client& client)
{
    using namespace std::chrono_literals;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
        const auto version = client.version();
        // Three things are retried alike until the deadline: a request that failed, an answer
        // without a version, and a version whose ETag is weak.
        if (version && *version && (*version)->strong_etag)
            return **version;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no strong ETag after 5 seconds";
    return {};
}

std::string outcome_name(const kdbxmill::Result<sync::SyncOutcome, sync::SyncError>& result)
{
    if (!result)
        return "error: " + result.error().message();
    const std::string text = debug_text(*result);
    // A text like "Name(payload)" becomes "Name"; without a parenthesis find gives npos and the
    // whole text stays.
    return text.substr(0, text.find('('));
}

}  // namespace tarnwick::testing
