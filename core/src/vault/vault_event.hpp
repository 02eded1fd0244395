#pragma once
// What the lock and unlock broadcast tells its subscribers: the browser listener pushes each to
// its clients between requests.

#include <cstddef>
#include <cstdint>

namespace tarnwick::vault {

enum class VaultEvent : std::uint8_t { Locked = 0, Unlocked = 1 };

// The number of events the broadcast keeps for a subscriber that fell behind.
inline constexpr std::size_t vault_event_capacity = 16;

}  // namespace tarnwick::vault
