#pragma once
// A database's sync status in its wire form, as the page receives it in events and replies:
// "state" first, then the state's fields under their names; idle always carries "last" (null or
// the record). Texts go in as UTF-8 whatever bytes they hold.

#include <nlohmann/json.hpp>

#include "sync/sync_status.hpp"

namespace tarnwick::app {

nlohmann::ordered_json status_json(const sync::SyncStatus& status);

}  // namespace tarnwick::app
