/*
 * Builds the sync client that the tests share, turning a failed creation into a recorded test
 * failure and a null pointer, and formats the fixture's manual time as the store writes it in
 * backup names.
 */
#include "support/sync_fixture.hpp"

#include <gtest/gtest.h>

#include "store/time_text.hpp"

namespace tarnwick::testing {

std::shared_ptr<const sync::Client> client_for(std::string remote_url, const std::filesystem::path& database,
                                               const std::filesystem::path& state_file, std::size_t backups_to_keep,
                                               sync::ClientOptions options)
{
    const sync::RemoteAccount account{std::move(remote_url), "anna", kdbxmill::SecretText("secret")};
    auto client = sync::Client::create(account, database, state_file, backups_to_keep, std::move(options));
    // ADD_FAILURE does not leave the function, so the null return is what tells the caller to
    // stop.
    if (!client) {
        ADD_FAILURE() << "no client for " << account.remote_url << ": " << client.error().message();
        return nullptr;
    }
    return std::move(*client);
}

std::string SyncFiles::now() const
{
    return store::backup_timestamp(clock);
}

}  // namespace tarnwick::testing
