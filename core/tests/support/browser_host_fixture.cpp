/*
 * Gives protocol tests a real vault behind a scripted host. BrowserVault writes a database file,
 * opens it and places the vault and its own clock in the host, where with_vault lends it to
 * callbacks. Each question is logged first, then during_question runs, then the cancel flag is
 * tested, and only then is an answer taken from the front of its queue. The mutex covers the vault
 * in with_vault and lock_vault; the logs and answer queues are used without it.
 */
#include "support/browser_host_fixture.hpp"

#include <stdexcept>

#include "support/test_constants.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::testing {

kdbxmill::Database browser_database(const kdbxmill::Clock& clock)
{
    kdbxmill::DatabaseConfig config;
    // Opening a KDBX file derives its key anew, so a light KDF keeps tests that open many vaults
    // quick.
    config.kdf = kdbxmill::testing::light_aes_kdf;
    kdbxmill::Database db(config, kdbxmill::GroupId::new_v4(), clock);
    db.root_group_mut()->name = "Root";
    return db;
}

void TestBrowserHost::with_vault(const browser::VaultCallback& callback)
{
    // Runs while the mutex is still free, so the hook may call lock_vault() itself; the callback
    // below then gets null.
    if (before_vault_access)
        before_vault_access();
    if (clock)
        clock->advance(std::chrono::seconds(1));
    const std::lock_guard lock(mutex);
    // The callback runs with the mutex held and std::mutex is not recursive, so it must not call
    // with_vault or lock_vault on this host. The pointer is valid only during the call.
    callback(vault ? &*vault : nullptr);
}

std::optional<std::string> TestBrowserHost::ask_pairing(std::string_view database,
                                                        std::optional<std::string_view> taken,
                                                        const std::atomic<bool>& cancelled)
{
    questions.push_back({std::string(database), taken ? std::optional<std::string>(*taken) : std::nullopt});
    // Only the address is kept, so cancelled_seen() may be called only while the asker's flag
    // still exists.
    asked_with_ = &cancelled;
    if (during_question)
        during_question();
    // A cancelled question uses up no answer: with "a" and "b" scripted and the first question
    // cancelled, the next one gets "a". A scripted nullopt, in contrast, is removed from the queue
    // when it is given.
    if (cancelled.load() || pairing_answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(pairing_answers.front());
    pairing_answers.pop_front();
    return answer;
}

browser::PasskeyCreateAnswer TestBrowserHost::ask_passkey_create(std::string_view relying_party, std::string_view origin,
                                                                 std::string_view username,
                                                                 std::span<const passkey::PasskeyCandidate> candidates,
                                                                 std::uint64_t timeout_ms,
                                                                 const std::atomic<bool>& cancelled)
{
    // The views and the span are copied into owning strings and a vector, because the test reads
    // the log after the caller's buffers may be gone.
    passkey_questions.push_back({"create", std::string(relying_party), std::string(origin), std::string(username),
                                 {candidates.begin(), candidates.end()}, timeout_ms});
    if (during_question)
        during_question();
    if (cancelled.load() || create_answers.empty())
        return {browser::PasskeyCreateAnswer::Declined{}};
    browser::PasskeyCreateAnswer answer = std::move(create_answers.front());
    create_answers.pop_front();
    return answer;
}

std::optional<std::string> TestBrowserHost::ask_passkey_sign_in(std::string_view relying_party, std::string_view origin,
                                                                std::span<const passkey::PasskeyCandidate> candidates,
                                                                std::uint64_t timeout_ms,
                                                                const std::atomic<bool>& cancelled)
{
    passkey_questions.push_back({"sign-in", std::string(relying_party), std::string(origin), std::nullopt,
                                 {candidates.begin(), candidates.end()}, timeout_ms});
    if (during_question)
        during_question();
    if (cancelled.load() || sign_in_answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(sign_in_answers.front());
    sign_in_answers.pop_front();
    return answer;
}

void TestBrowserHost::lock_vault()
{
    const std::lock_guard lock(mutex);
    // Destroyed under the mutex, so no callback can still be using the vault. The count below
    // rises even when there was no vault.
    vault.reset();
    ++locks;
}

// Members are destroyed in reverse order, so the vault in host goes before the clock it was given,
// and the folder goes last.
BrowserVault::BrowserVault(std::optional<kdbxmill::Database> db)
{
    if (db)
        write_database(path(), *db);
    else
        write_database(path(), browser_database(clock));
    auto opened = vault::OpenVault::open(path(), password_key(), vault::VaultSeams{.clock = &clock});
    if (!opened)
        throw std::runtime_error("the browser test vault does not open: " + opened.error().message());
    host.vault.emplace(std::move(*opened));
    host.clock = &clock;
}

vault::OpenVault& BrowserVault::next()
{
    // A direct change does not pass through with_vault, so the clock is moved here instead. The
    // vault must still be open: after lock_vault() there is nothing to dereference.
    clock.advance(std::chrono::seconds(1));
    return *host.vault;
}

kdbxmill::Database BrowserVault::reopened() const
{
    // Reads the file and not the open vault, so changes that were not saved do not show.
    std::optional<kdbxmill::Database> db = read_database(path());
    if (!db)
        throw std::runtime_error("the saved browser test vault does not open");
    // Dereferencing the optional gives an lvalue, which would be copied without the move.
    return std::move(*db);
}

}  // namespace tarnwick::testing
