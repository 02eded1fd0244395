#pragma once
// The archive file as libzip reads it: a source over our own descriptor that reads with pread
// straight into the buffer libzip passes down, so that a member's stored bytes land only in our
// wiping buffers and never in a stdio buffer of libzip's file source.

#include <zip.h>

#include <cstdint>

namespace tarnwick::imports {

struct ArchiveSourceState {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    zip_error_t error{};
};

// The libzip source callback over `state` (an ArchiveSourceState that outlives the archive).
zip_int64_t archive_source_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

}  // namespace tarnwick::imports
