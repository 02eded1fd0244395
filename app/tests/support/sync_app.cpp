/*
 * Implements the in-memory keyring and the fixture that installs it, or a keyring given by the
 * test, in the application's sync environment. Both constructors go through install, which hands
 * the environment to the application's state and hooks up the applying of services. Tray models
 * arrive through a callback and gather under a mutex, while status events are picked out of the
 * shell's record. The destructor stops the workers first and then waits for the runtime to run
 * dry.
 */
#include "support/sync_app.hpp"

#include <utility>

#include "sync/supervisor.hpp"

namespace tarnwick::app::testing {

kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> MemoryKeyring::read(std::string_view account)
{
    const std::lock_guard lock(mutex_);
    // A scripted failure comes before the lookup and is used up by the exchange, so it hits one
    // call of read, store or remove. Its flag is false, where a missing account gives true.
    if (failure_)
        return kdbxmill::fail(KeyringFailure{false, *std::exchange(failure_, std::nullopt)});
    const auto found = items_.find(std::string(account));
    if (found == items_.end())
        return kdbxmill::fail(KeyringFailure{true, std::string(keyring_not_found_text)});
    return found->second.clone();
}

kdbxmill::Result<void, KeyringFailure> MemoryKeyring::store(std::string_view account,
                                                            const kdbxmill::SecretText& secret)
{
    const std::lock_guard lock(mutex_);
    if (failure_)
        return kdbxmill::fail(KeyringFailure{false, *std::exchange(failure_, std::nullopt)});
    items_.insert_or_assign(std::string(account), secret.clone());
    return {};
}

kdbxmill::Result<void, KeyringFailure> MemoryKeyring::remove(std::string_view account)
{
    const std::lock_guard lock(mutex_);
    if (failure_)
        return kdbxmill::fail(KeyringFailure{false, *std::exchange(failure_, std::nullopt)});
    // Removing an account that is not there is a failure, not a silent success: erase answers 0.
    if (items_.erase(std::string(account)) == 0)
        return kdbxmill::fail(KeyringFailure{true, std::string(keyring_not_found_text)});
    return {};
}

void MemoryKeyring::fail_next(std::string text)
{
    const std::lock_guard lock(mutex_);
    failure_ = std::move(text);
}

std::map<std::string, std::string> MemoryKeyring::items() const
{
    const std::lock_guard lock(mutex_);
    std::map<std::string, std::string> copy;
    for (const auto& [account, secret] : items_)
        copy.emplace(account, std::string(secret.view()));
    return copy;
}

SyncApp::SyncApp(std::unique_ptr<Keyring> keyring, sync::ClientOptions options)
{
    install(std::move(keyring), std::move(options));
}

SyncApp::SyncApp(Shell& desktop) : AppFixture(desktop)
{
    install(nullptr, {});
}

void SyncApp::install(std::unique_ptr<Keyring> keyring, sync::ClientOptions options)
{
    // memory_ is a plain pointer into the keyring that the environment comes to own. It stays null
    // when the test brings its own keyring.
    if (!keyring) {
        auto memory = std::make_unique<MemoryKeyring>();
        memory_ = memory.get();
        keyring = std::move(memory);
    }
    auto environment = std::shared_ptr<SyncEnvironment>(
        new SyncEnvironment{runtime, runtime.timers(), std::move(keyring), std::move(options), clock, {}});
    // The callback holds this, so it must not run once the fixture is gone; trays() takes the same
    // mutex and returns a copy.
    environment->show_tray = [this](const TrayModel& model) {
        const std::lock_guard lock(tray_mutex_);
        trays_.push_back(model);
    };
    (void)app.states().manage(std::move(environment));
    app.services().apply_services = [](AppHandle& handle) { apply_services(handle); };
}

SyncApp::~SyncApp()
{
    // Members are destroyed only after this body, so the runtime and the tray list still exist
    // while workers stop and leftover tasks finish.
    stop_sync_workers(app);
    runtime.wait_idle();
}

std::vector<TrayModel> SyncApp::trays() const
{
    const std::lock_guard lock(tray_mutex_);
    return trays_;
}

std::vector<std::string> SyncApp::status_events() const
{
    std::vector<std::string> payloads;
    for (const ShellCall& call : shell.calls_named("emit"))
        if (!call.args.empty() && call.args[0] == "sync-status")
            payloads.push_back(call.args.at(1));
    return payloads;
}

}  // namespace tarnwick::app::testing
