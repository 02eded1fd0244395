#pragma once
// The application with sync supervision installed: a runtime of its own for the workers' tasks, a
// keyring kept in memory (the Secret Service suites use the real one) and the trays' models
// recorded. The workers are stopped before the runtime goes.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/app_fixture.hpp"
#include "sync/keyring.hpp"
#include "sync/sync_environment.hpp"
#include "sync/tray_model.hpp"

namespace tarnwick::app::testing {

class MemoryKeyring final : public Keyring {
public:
    kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> read(std::string_view account) override;
    kdbxmill::Result<void, KeyringFailure> store(std::string_view account, const kdbxmill::SecretText& secret) override;
    kdbxmill::Result<void, KeyringFailure> remove(std::string_view account) override;
    // The next call fails with this text (not a not-found).
    void fail_next(std::string text);
    std::map<std::string, std::string> items() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, kdbxmill::SecretText> items_;
    std::optional<std::string> failure_;
};

class SyncApp : public AppFixture {
public:
    // Without a keyring the memory one is used.
    explicit SyncApp(std::unique_ptr<Keyring> keyring = nullptr, sync::ClientOptions options = {});
    // On another shell (a real desktop's), with the memory keyring; a test that has a real tray
    // puts it in the environment's show_tray.
    explicit SyncApp(Shell& desktop);
    ~SyncApp();

    MemoryKeyring* memory_keyring() { return memory_; }
    SyncEnvironment& environment() { return sync_environment(app); }
    std::vector<TrayModel> trays() const;
    // The "sync-status" payloads emitted so far.
    std::vector<std::string> status_events() const;

    runtime::Runtime runtime{2};

private:
    void install(std::unique_ptr<Keyring> keyring, sync::ClientOptions options);

    MemoryKeyring* memory_ = nullptr;
    mutable std::mutex tray_mutex_;
    std::vector<TrayModel> trays_;
};

}  // namespace tarnwick::app::testing
