#pragma once
// Whole reads and writes on a non-blocking socket inside a task: a call that would block waits
// for the descriptor on the runtime. Writes never raise SIGPIPE.

#include <cstdint>
#include <span>

#include "runtime/descriptor_ready.hpp"
#include "runtime/task.hpp"

namespace tarnwick::ssh {

// True once `out` is filled; false at the end of the stream or on an error.
runtime::Task<bool> read_exact(runtime::DescriptorSource& descriptors, int fd, std::span<std::uint8_t> out);
// True once every byte is written; false on an error or a write that takes nothing.
runtime::Task<bool> write_all(runtime::DescriptorSource& descriptors, int fd, std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::ssh
