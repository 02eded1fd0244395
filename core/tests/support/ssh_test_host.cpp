/*
 * Plays the vault for the SSH agent with a database in memory, a lock state, known-hosts text and
 * a function that answers questions, which tests may change while the agent calls in. One mutex
 * guards that state. Listing keys and signing give nothing while the host is locked; asking and
 * signing copy what they need under the mutex and do the rest without it.
 */
#include "support/ssh_test_host.hpp"

#include "db/types/entry_handle.hpp"
#include "ssh/agent/known_hosts.hpp"
#include "ssh/entries/entry_keys.hpp"
#include "ssh/entries/entry_signing.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "support/entry_fixture.hpp"

namespace tarnwick::testing {

// It starts unlocked only if locked_ does by default; each question is approved until a test sets
// another answer. Just the sending end of the broadcast is kept, since receivers come from
// unlock_notify.
SshTestHost::SshTestHost(std::filesystem::path database)
    : db_(empty_database()),
      database_(std::move(database)),
      answer_([](const ssh::SshQuestion&, const ssh::CancelFlag&) { return true; }),
      unlocks_(runtime::broadcast<runtime::Signal>(16).first)
{
}

std::string SshTestHost::add_key_entry(std::string_view title, std::string_view key_text, std::string_view password)
{
    const std::lock_guard lock(mutex_);
    const kdbxmill::EntryMut entry =
        add_entry(db_, db_.root, {{"Title", title}, {"UserName", "tester"}, protected_field("Password", password)});
    // The settings are made for the name "id", the same name the key is attached under in the next
    // step, so the two must change together.
    entry.add_attachment("KeeAgent.settings", kdbxmill::AttachmentData::make_plain(ssh::keeagent_settings_xml("id")));
    entry.add_attachment("id", kdbxmill::AttachmentData::make_protected(kdbxmill::SecretBytes(key_text)));
    return entry.id().to_string();
}

void SshTestHost::set_locked(bool locked)
{
    {
        // The state changes before the signal goes out and the mutex is released in between, so
        // whoever the signal wakes finds the host unlocked and can call it at once.
        const std::lock_guard lock(mutex_);
        locked_ = locked;
    }
    if (!locked)
        unlocks_.send(runtime::Signal{});
}

void SshTestHost::set_answer(std::function<bool(const ssh::SshQuestion&, const ssh::CancelFlag&)> answer)
{
    const std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

void SshTestHost::set_known_hosts(std::string text)
{
    const std::lock_guard lock(mutex_);
    known_hosts_ = std::move(text);
}

std::vector<ssh::SshQuestion> SshTestHost::questions() const
{
    const std::lock_guard lock(mutex_);
    return questions_;
}

int SshTestHost::windows_shown() const
{
    const std::lock_guard lock(mutex_);
    return windows_shown_;
}

std::optional<std::vector<ssh::AgentKey>> SshTestHost::keys()
{
    const std::lock_guard lock(mutex_);
    // None means locked; an open vault without usable keys gives an empty list instead.
    if (locked_)
        return std::nullopt;
    std::vector<ssh::AgentKey> keys;
    for (ssh::SshEntryKey& key : ssh::database_ssh_keys(db_, database_, environment_))
        if (const ssh::SshKeyParts* parts = key.parts())
            keys.push_back(ssh::AgentKey{key.id, key.title, parts->comment, parts->source, parts->blob});
    return keys;
}

bool SshTestHost::vault_open()
{
    const std::lock_guard lock(mutex_);
    return !locked_;
}

ssh::UnlockReceiver SshTestHost::unlock_notify() { return unlocks_.subscribe(); }

void SshTestHost::show_window()
{
    const std::lock_guard lock(mutex_);
    ++windows_shown_;
}

bool SshTestHost::ask(const ssh::SshQuestion& question, const ssh::CancelFlag& cancel)
{
    std::function<bool(const ssh::SshQuestion&, const ssh::CancelFlag&)> answer;
    {
        const std::lock_guard lock(mutex_);
        questions_.push_back(question);
        // The function is copied so that it runs without the mutex: it may block until cancelled,
        // or call back into this host. The question is recorded first and can be seen while the
        // answer is still pending.
        answer = answer_;
    }
    return answer(question, cancel);
}

std::vector<std::string> SshTestHost::known_hosts(const std::vector<ssh::Bytes>& host_keys)
{
    const std::lock_guard lock(mutex_);
    return ssh::known_host_names(host_keys, known_hosts_);
}

std::optional<ssh::Bytes> SshTestHost::sign(std::string_view entry_id, ssh::ByteView key_blob, ssh::ByteView data,
                                            std::uint32_t flags)
{
    std::optional<ssh::EntryKeyText> text;
    {
        const std::lock_guard lock(mutex_);
        if (locked_)
            return std::nullopt;
        // The lock state and the key text are read under one lock, so a host locked before this
        // point never signs. The signing itself works on the copied text and holds up no other
        // call.
        text = ssh::entry_key_text(db_, database_, entry_id, environment_);
    }
    if (!text)
        return std::nullopt;
    return ssh::sign_with_key_text(*text, key_blob, data, flags);
}

}  // namespace tarnwick::testing
