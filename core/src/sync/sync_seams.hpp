#pragma once
// The file operations and the clock the sync steps work with: the real ones unless a test says.

#include "system/clock.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::sync {

struct SyncSeams {
    const system::FileOps* files = &system::real_file_ops();
    const system::Clock* clock = &system::system_clock();
};

}  // namespace tarnwick::sync
