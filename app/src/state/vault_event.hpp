#pragma once
// What the lock and unlock broadcast tells its subscribers (the browser listener): the vault's
// own event (vault/vault_event.hpp).

#include "vault/vault_event.hpp"

namespace tarnwick::app {

using vault::VaultEvent;
using vault::vault_event_capacity;

}  // namespace tarnwick::app
