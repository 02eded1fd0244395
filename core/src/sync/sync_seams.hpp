#pragma once
// The file operations, the clock and the warnings sink the sync steps work with: the real ones
// unless a test says.

#include "system/clock.hpp"
#include "system/file_ops.hpp"
#include "system/warnings.hpp"

namespace tarnwick::sync {

struct SyncSeams {
    const system::FileOps* files = &system::real_file_ops();
    const system::Clock* clock = &system::system_clock();
    const system::Warnings* warnings = &system::standard_error_warnings();
};

}  // namespace tarnwick::sync
