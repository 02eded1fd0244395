#pragma once
// The command key of one run: 16 random bytes written as 20 characters of Z85. It reaches the
// page only through the start-up script of the application's own documents, and the bridge
// answers a call only when the call carries it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::app::gtk {

// Z85 (ZeroMQ RFC 32) of a length that is a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// A fresh key from the system's random source.
kdbxmill::Result<std::string, std::string> draw_command_key();

// Compares in time independent of where the texts differ.
bool same_key(std::string_view a, std::string_view b);

}  // namespace tarnwick::app::gtk
