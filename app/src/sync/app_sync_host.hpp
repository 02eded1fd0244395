#pragma once
// The application's side of the sync host: core's host on the shared open vault, which tells the
// page "vault-changed" after a merge or a reload and locks the vault through the lock routine when
// its file can no longer be reopened.

#include <filesystem>
#include <memory>

#include "sync/sync_host.hpp"

namespace tarnwick::app {

class AppHandle;

std::shared_ptr<sync::SyncHost> make_app_sync_host(AppHandle& app, const std::filesystem::path& path);

}  // namespace tarnwick::app
