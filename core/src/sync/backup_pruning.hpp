#pragma once
// The pruning of a database's backup copies by the sync engine, which keeps the copy that holds
// the last content an open vault vetted.

#include <optional>
#include <string_view>

#include "sync/webdav_client.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::sync {

// Keeps the client's backups_to_keep newest backup copies. With a protecting time text (the
// state's unverified_since) the copy made at that time and every older one stay, however many
// there are; only newer ones are pruned. Never fails: what cannot be listed or removed stays.
void prune_backups(const Client& client, std::optional<std::string_view> protect,
                   const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
