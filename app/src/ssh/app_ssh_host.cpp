/*
 * Answers the SSH agent from the application's state. Listing and signing read the open vault
 * through VaultAccess and take the key-file environment afresh on each call; consent goes through
 * a prompt window, and the call waits for its answer. Raising the main window is left to
 * request_unlock, which uses a flag in the shared state to act once and posts the window work to
 * the main thread.
 */
#include "ssh/app_ssh_host.hpp"

#include "ssh/agent/known_hosts.hpp"
#include "ssh/agent/ssh_question.hpp"
#include "ssh/entries/entry_keys.hpp"
#include "ssh/entries/entry_signing.hpp"
#include "vault/vault_access.hpp"
#include "windows/prompt_question.hpp"

namespace tarnwick::app {

// The closure always returns a list, so an empty optional comes from the vault read itself, while
// an empty list means that the vault was read and gave no usable key.
std::optional<std::vector<ssh::AgentKey>> AppSshHost::keys()
{
    const ssh::KeyFileEnvironment environment = ssh::KeyFileEnvironment::from_process();
    return vault::VaultAccess(app_.state().vault).read([&](const vault::OpenVault& vault) {
        const ssh::SshKeyIndex& index =
            vault.search_index().companion<ssh::SshKeyIndex>(vault.database(), [&](const kdbxmill::Database& db) {
                return ssh::SshKeyIndex(db, vault.path(), environment);
            });
        std::vector<ssh::AgentKey> keys;
        // Entries whose key does not hold SshKeyParts are left out. The texts and the blob are
        // moved out of the element, so it must not be used after the push.
        for (ssh::SshEntryKey& key : index.keys(vault.database(), vault.path(), environment))
            if (ssh::SshKeyParts* parts = std::get_if<ssh::SshKeyParts>(&key.key))
                keys.push_back(ssh::AgentKey{std::move(key.id), std::move(key.title), std::move(parts->comment),
                                             std::move(parts->source), std::move(parts->blob)});
        return keys;
    });
}

bool AppSshHost::vault_open()
{
    return vault::VaultAccess(app_.state().vault).open_or_busy();
}

ssh::UnlockReceiver AppSshHost::unlock_notify()
{
    return app_.state().unlock_notify->subscribe();
}

void AppSshHost::show_window()
{
    request_unlock(app_);
}

bool AppSshHost::ask(const ssh::SshQuestion& question, const ssh::CancelFlag& cancel)
{
    const std::optional<PromptAnswer> answer = ask_in_prompt_window(
        app_, PromptQuestion{PromptKind::Ssh, question.id, ssh::ssh_question_json(question), ssh_consent_wait},
        *cancel);
    // Only an SSH answer that says allowed counts as consent; no answer, or an answer of another
    // kind, is a refusal.
    const auto* ssh_answer = answer ? std::get_if<PromptAnswer::Ssh>(&answer->value) : nullptr;
    return ssh_answer && ssh_answer->allowed;
}

std::vector<std::string> AppSshHost::known_hosts(const std::vector<ssh::Bytes>& host_keys)
{
    return ssh::known_host_names(host_keys, ssh::read_known_hosts_file());
}

std::optional<ssh::Bytes> AppSshHost::sign(std::string_view entry_id, ssh::ByteView key_blob, ssh::ByteView data,
                                           std::uint32_t flags)
{
    const ssh::KeyFileEnvironment environment = ssh::KeyFileEnvironment::from_process();
    // The key text and the passphrase are copied under the vault's mutex; parsing, decrypting and
    // signing run without it.
    std::optional<std::optional<ssh::EntryKeyText>> text =
        vault::VaultAccess(app_.state().vault).read([&](const vault::OpenVault& vault) {
            return ssh::entry_key_text(vault.database(), vault.path(), entry_id, environment);
        });
    // The outer optional is empty when the vault read gave nothing, the inner one when
    // entry_key_text found no key text for the entry; both end without a signature.
    if (!text || !*text)
        return std::nullopt;
    return ssh::sign_with_key_text(**text, key_blob, data, flags);
}

void request_unlock(AppHandle& app)
{
    // The exchange tests and sets in one step, so of two requests at the same moment only one goes
    // on. Nothing here clears the flag.
    if (app.state().window_shown.exchange(true))
        return;
    Shell& shell = app.shell();
    // The closure runs after this function has returned, so it captures the shell and no locals.
    // Failures of the three window calls are dropped, and the event is sent regardless.
    shell.post([&shell] {
        (void)shell.unminimise_window("main");
        (void)shell.show_window("main");
        (void)shell.focus_window("main");
        shell.emit("window-shown", R"({"cause":"program"})");
    });
}

}  // namespace tarnwick::app
