#pragma once
// Whether quick unlock may be used now for one database and, when not, why; and recording the
// user's choice.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "json/json_writer.hpp"
#include "state/quick_unlock.hpp"

namespace tarnwick::app {

struct UnlockState {
    enum class Kind { Unavailable, NotOffered, Declined, Ready, PasswordDue, StartOfRun, NeedsPassword };
    Kind kind = Kind::NotOffered;
    std::string reason = {};  // Unavailable only
    bool on = false;          // Unavailable only: the user's choice is quick unlock on
    friend bool operator==(const UnlockState&, const UnlockState&) = default;
};

// {"state": ...}, with "reason" and "on" for the unavailable state.
void write_unlock_state(JsonWriter& out, const UnlockState& state);

// The caller holds the config mutex; `now` is the time text of the current instant.
UnlockState quick_unlock_state(QuickUnlock& quick_unlock, const config::Config& config,
                               const std::filesystem::path& path, std::string_view now);

// Records the choice in the first entry of that path (none is added) and stores or forgets the
// key. Switching on needs the key of the open vault.
UnlockResult apply_quick_unlock_choice(QuickUnlock& quick_unlock, std::vector<config::DatabaseEntry>& databases,
                                       const std::filesystem::path& path, bool on,
                                       const std::optional<kdbxmill::SecretKey32>& key);

}  // namespace tarnwick::app
