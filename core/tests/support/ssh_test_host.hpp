#pragma once
// An SSH host for the agent's tests: the keys of an in-memory database (as the application lists
// them), signatures by its entries' keys, known_hosts names from a text the test sets, and the
// consent answered by a function of the test's. Every question and every window request is kept.

#include <functional>
#include <mutex>

#include "db/types/database.hpp"
#include "runtime/broadcast.hpp"
#include "ssh/agent/ssh_host.hpp"
#include "ssh/entries/key_file_policy.hpp"

namespace tarnwick::testing {

class SshTestHost final : public ssh::SshHost {
public:
    explicit SshTestHost(std::filesystem::path database);

    // An entry whose "KeeAgent.settings" name its attachment "id" holding the key text; its id.
    std::string add_key_entry(std::string_view title, std::string_view key_text, std::string_view password = "");
    void set_locked(bool locked);  // unlocking wakes those that wait for it
    void set_answer(std::function<bool(const ssh::SshQuestion&, const ssh::CancelFlag&)> answer);
    void set_known_hosts(std::string text);

    std::vector<ssh::SshQuestion> questions() const;
    int windows_shown() const;

    std::optional<std::vector<ssh::AgentKey>> keys() override;
    bool vault_open() override;
    ssh::UnlockReceiver unlock_notify() override;
    void show_window() override;
    bool ask(const ssh::SshQuestion& question, const ssh::CancelFlag& cancel) override;
    std::vector<std::string> known_hosts(const std::vector<ssh::Bytes>& host_keys) override;
    std::optional<ssh::Bytes> sign(std::string_view entry_id, ssh::ByteView key_blob, ssh::ByteView data,
                                   std::uint32_t flags) override;

private:
    mutable std::mutex mutex_;
    kdbxmill::Database db_;
    std::filesystem::path database_;
    ssh::KeyFileEnvironment environment_;
    bool locked_ = false;
    std::function<bool(const ssh::SshQuestion&, const ssh::CancelFlag&)> answer_;
    std::string known_hosts_;
    std::vector<ssh::SshQuestion> questions_;
    int windows_shown_ = 0;
    runtime::BroadcastSender<runtime::Signal> unlocks_;
};

}  // namespace tarnwick::testing
