#pragma once
// Everything the browser protocol needs of the running application, in one interface: the open
// vault under the application's vault mutex, the user's questions, the unlock window, the lock
// and the report of a change. The protocol calls with_vault for every database access and puts
// questions, vault_changed and lock_vault only outside it (each of them takes the vault mutex
// or waits for minutes).

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "passkey/stored_passkeys.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::browser {

// The user's answer to a passkey registration: no usable answer (declined, closed, timed out,
// cancelled, locked meanwhile), a new entry, or the entry with this id.
struct PasskeyCreateAnswer {
    struct Declined {};
    struct New {};
    struct Entry {
        std::string id;
    };
    std::variant<Declined, New, Entry> value;
};

// Run by with_vault exactly once, with the open vault (changeable) or none while it is locked.
using VaultCallback = std::function<void(vault::OpenVault*)>;

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // The callback once, with the vault mutex held for its run alone.
    virtual void with_vault(const VaultCallback& callback) = 0;
    // Asks the user for the name to pair a browser under, showing the database's name and, when
    // the question comes again, the name that was taken. None when there is no name: declined,
    // timed out, cancelled (the flag) or locked meanwhile.
    virtual std::optional<std::string> ask_pairing(std::string_view database, std::optional<std::string_view> taken,
                                                   const std::atomic<bool>& cancelled) = 0;
    // Brings the main window forward so that the user can unlock, at most once until the next open.
    virtual void request_unlock() = 0;
    // The application's lock routine.
    virtual void lock_vault() = 0;
    // The protocol saved a change of the open database.
    virtual void vault_changed() = 0;
    // Asks where to keep a new passkey for the relying party: a new entry, or one of the
    // candidates. Waits at most the time-out and 5 seconds more, or until the flag is set.
    virtual PasskeyCreateAnswer ask_passkey_create(std::string_view relying_party, std::string_view origin,
                                                   std::string_view username,
                                                   std::span<const passkey::PasskeyCandidate> candidates,
                                                   std::uint64_t timeout_ms, const std::atomic<bool>& cancelled) = 0;
    // Asks which of the candidates' passkeys signs in; the chosen entry id, or none.
    virtual std::optional<std::string> ask_passkey_sign_in(std::string_view relying_party, std::string_view origin,
                                                           std::span<const passkey::PasskeyCandidate> candidates,
                                                           std::uint64_t timeout_ms,
                                                           const std::atomic<bool>& cancelled) = 0;
};

}  // namespace tarnwick::browser
