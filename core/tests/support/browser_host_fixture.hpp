#pragma once
// A BrowserHost for the protocol's tests: the vault is a real OpenVault opened from a KDBX file
// the test wrote, behind a mutex as the application keeps it; the pairing question is answered
// from a script, and every call of the other slots is counted.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser_host.hpp"
#include "format/database_file.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::testing {

// A database for the browser's tests: root "Root", AES-KDF of 1000 rounds, the clock given.
kdbxmill::Database browser_database(const kdbxmill::Clock& clock);

struct PairingQuestion {
    std::string database;
    std::optional<std::string> taken;
};

struct PasskeyQuestion {
    std::string kind;  // "create" or "sign-in"
    std::string relying_party;
    std::string origin;
    std::optional<std::string> username;  // none for a sign-in
    std::vector<passkey::PasskeyCandidate> candidates;
    std::uint64_t timeout_ms = 0;
};

class TestBrowserHost final : public browser::BrowserHost {
public:
    void with_vault(const browser::VaultCallback& callback) override;
    std::optional<std::string> ask_pairing(std::string_view database, std::optional<std::string_view> taken,
                                           const std::atomic<bool>& cancelled) override;
    void request_unlock() override { ++unlock_requests; }
    void lock_vault() override;
    void vault_changed() override { ++changes; }
    browser::PasskeyCreateAnswer ask_passkey_create(std::string_view relying_party, std::string_view origin,
                                                    std::string_view username,
                                                    std::span<const passkey::PasskeyCandidate> candidates,
                                                    std::uint64_t timeout_ms, const std::atomic<bool>& cancelled) override;
    std::optional<std::string> ask_passkey_sign_in(std::string_view relying_party, std::string_view origin,
                                                   std::span<const passkey::PasskeyCandidate> candidates,
                                                   std::uint64_t timeout_ms, const std::atomic<bool>& cancelled) override;
    // Whether the cancel flag of the last pairing question is raised now.
    bool cancelled_seen() const { return asked_with_ != nullptr && asked_with_->load(); }

    std::mutex mutex;
    std::optional<vault::OpenVault> vault;
    // Moved one second on by every with_vault: a save names its backup copy by the time, and two
    // saves in the same millisecond of a clock that stands still would want the same name.
    ManualClock* clock = nullptr;
    // Answers of the pairing question in turn; none when the script has run out.
    std::deque<std::optional<std::string>> pairing_answers;
    // Runs while the question is open, before its answer is taken (a second client, a lock...).
    std::function<void()> during_question;
    // Runs at the start of every with_vault, before the mutex is taken (another writer of the file).
    std::function<void()> before_vault_access;
    std::vector<PairingQuestion> questions;
    // Answers of the passkey questions in turn (declined, and none, when a script has run out),
    // and the questions asked.
    std::deque<browser::PasskeyCreateAnswer> create_answers;
    std::deque<std::optional<std::string>> sign_in_answers;
    std::vector<PasskeyQuestion> passkey_questions;
    std::atomic<int> unlock_requests{0};
    std::atomic<int> locks{0};
    std::atomic<int> changes{0};

private:
    const std::atomic<bool>* asked_with_ = nullptr;
};

// The database written as a file in its own folder and opened into a TestBrowserHost.
class BrowserVault {
public:
    // Writes the database (browser_database() when none) and opens it.
    explicit BrowserVault(std::optional<kdbxmill::Database> db = std::nullopt);

    std::filesystem::path path() const { return dir / "Browser.kdbx"; }
    // The open vault with the clock one second on, for a test that changes it directly.
    vault::OpenVault& next();
    // The open database, for reading in a test (no other thread touches it meanwhile).
    const kdbxmill::Database& database() { return host.vault->database(); }
    // The saved file opened again.
    kdbxmill::Database reopened() const;

    TempDir dir;
    ManualClock clock{1740824100};  // 2025-03-01T10:15:00Z
    TestBrowserHost host;
};

}  // namespace tarnwick::testing
