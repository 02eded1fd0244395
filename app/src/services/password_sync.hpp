#pragma once
// What the master-password commands ask of sync supervision: the database's sync request (the
// client of its remote, none without one) and one pass of it run at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "sync/sync_status.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

class AppHandle;

class PasswordSync {
public:
    virtual ~PasswordSync() = default;
    // None when the database has no remote (no address or no user name configured); the text
    // of the refusal when the remote cannot be prepared (its password missing, a bad address).
    virtual kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
        AppHandle& app, const std::filesystem::path& database) = 0;
    // One sync pass now, and the database's status after it.
    virtual kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle& app,
                                                                             const sync::Client& client) = 0;
};

}  // namespace tarnwick::app
