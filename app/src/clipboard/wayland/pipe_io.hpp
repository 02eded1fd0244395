#pragma once
// The two ends of a clipboard transfer: the bytes go through a pipe the other side holds, and
// neither end may hang on a peer that stops reading or writing, nor end the process by SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "util/secret.hpp"

namespace tarnwick::app::wayland {

// Writes every byte to the descriptor (made non-blocking here), waiting at most `timeout` for the
// reader in all; false when the reader went away or took too long. Does not close the descriptor.
bool write_all(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

// Reads the descriptor to its end into a secret buffer; none after `timeout` in all, on an error,
// or beyond `limit` bytes. Does not close the descriptor.
std::optional<kdbxmill::SecretBytes> read_all(int fd, std::chrono::milliseconds timeout, std::size_t limit);

}  // namespace tarnwick::app::wayland
