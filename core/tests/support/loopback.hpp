#pragma once
// Ports on the loopback interface for servers that tests start.

#include <chrono>
#include <cstdint>
#include <functional>

namespace tarnwick::testing {

// A port that was free on 127.0.0.1 and ::1 a moment ago (the kernel picked it).
std::uint16_t free_loopback_port();

// Waits until something accepts connections on 127.0.0.1 at the port; false when `alive` turns
// false first or the time runs out.
bool wait_until_listening(std::uint16_t port, const std::function<bool()>& alive,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tarnwick::testing
