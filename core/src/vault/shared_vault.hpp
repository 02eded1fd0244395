#pragma once
// The open vault as the application shares it between its threads: one vault or none, behind one
// mutex that is held for a whole operation on it.

#include <mutex>
#include <optional>

#include "vault/open/open_vault.hpp"

namespace tarnwick::vault {

struct SharedVault {
    std::mutex mutex;
    std::optional<OpenVault> vault;  // none while locked
};

}  // namespace tarnwick::vault
