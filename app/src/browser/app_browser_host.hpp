#pragma once
// The browser protocol's way into the running application: the open vault through VaultAccess,
// the pairing question in the main window, the unlock window, the lock routine and the report of
// a change to the database's sync worker and the page.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "browser/browser_host.hpp"

namespace tarnwick::app {

// How long a pairing question waits for the user.
inline constexpr std::chrono::seconds pairing_wait{300};

// The "browser-pairing" event's payload: {"id", "database", "taken"}; none for a text that is
// not UTF-8.
std::optional<std::string> pairing_prompt_json(std::uint64_t id, std::string_view database,
                                               std::optional<std::string_view> taken);

class AppBrowserHost final : public browser::BrowserHost {
public:
    explicit AppBrowserHost(AppHandle& app) : app_(app) {}

    void with_vault(const browser::VaultCallback& callback) override;
    std::optional<std::string> ask_pairing(std::string_view database, std::optional<std::string_view> taken,
                                           const std::atomic<bool>& cancelled) override;
    void request_unlock() override;
    void lock_vault() override;
    void vault_changed() override;
    // Both in a prompt window of their own, closed again whatever ends the wait.
    browser::PasskeyCreateAnswer ask_passkey_create(std::string_view relying_party, std::string_view origin,
                                                    std::string_view username,
                                                    std::span<const passkey::PasskeyCandidate> candidates,
                                                    std::uint64_t timeout_ms, const std::atomic<bool>& cancelled) override;
    std::optional<std::string> ask_passkey_sign_in(std::string_view relying_party, std::string_view origin,
                                                   std::span<const passkey::PasskeyCandidate> candidates,
                                                   std::uint64_t timeout_ms, const std::atomic<bool>& cancelled) override;

private:
    AppHandle& app_;
};

// The window brought forward for a program at most once between two opens of a vault (the
// flag is put back by each install).
void request_unlock_window(AppHandle& app);

}  // namespace tarnwick::app
