#pragma once
// The SSH agent's way to the application: the open vault's keys and signatures through
// VaultAccess, the unlock notifier, the main window brought forward once between two opens, the
// consent asked in an SSH prompt window, and host names from ~/.ssh/known_hosts. No private key
// stays in memory between two calls: every signature loads its key again.

#include "app/app_handle.hpp"
#include "ssh/agent/ssh_host.hpp"

namespace tarnwick::app {

// How long the host waits for the consent once its window is open (the window offers 120 s).
inline constexpr std::chrono::milliseconds ssh_consent_wait{125'000};

class AppSshHost final : public ssh::SshHost {
public:
    explicit AppSshHost(AppHandle& app) : app_(app) {}

    std::optional<std::vector<ssh::AgentKey>> keys() override;
    bool vault_open() override;
    ssh::UnlockReceiver unlock_notify() override;
    void show_window() override;
    bool ask(const ssh::SshQuestion& question, const ssh::CancelFlag& cancel) override;
    std::vector<std::string> known_hosts(const std::vector<ssh::Bytes>& host_keys) override;
    std::optional<ssh::Bytes> sign(std::string_view entry_id, ssh::ByteView key_blob, ssh::ByteView data,
                                   std::uint32_t flags) override;

private:
    AppHandle& app_;
};

// Brings the main window forward for a program's request (an SSH client, a browser) the first
// time after a vault was opened; later requests until the next open leave the window alone.
void request_unlock(AppHandle& app);

}  // namespace tarnwick::app
