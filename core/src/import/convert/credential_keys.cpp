// The credentials that hold private keys: a passkey is checked and kept in the entry (a further
// one in an entry of its own), an SSH key is written as the OpenSSH key attachment the agent reads.

#include <fmt/format.h>

#include "import/convert/entry_draft.hpp"
#include "passkey/verify_passkey_key.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/pkcs8_attachment.hpp"

namespace tarnwick::imports {
namespace {

constexpr std::uint64_t passkey_icon = 13;

// An entry of the item's own for its second, third, … passkey.
vault::ConvertedEntry extra_passkey_entry(const EntryDraft& draft, vault::StoredPasskey passkey)
{
    vault::ConvertedEntry extra;
    extra.parent = draft.entry.parent;
    // The entry's own passkey counts as the first, so with no extras yet the number is 0 + 2,
    // giving "(Passkey 2)", and the next extra gets 3.
    extra.title = fmt::format("{} (Passkey {})", draft.title(), draft.extra_passkeys.size() + 2);
    extra.kind = "passkey";
    extra.edit.title = extra.title;
    extra.edit.username = passkey.username;
    extra.edit.url = "https://" + passkey.relying_party;
    extra.edit.icon = passkey_icon;
    extra.created = draft.entry.created;
    extra.modified = draft.entry.modified;
    // Moved last, since the user name and relying party are still read from it above.
    extra.passkey = std::move(passkey);
    return extra;
}

}  // namespace

// A passkey known already is only counted, one that fails the check becomes a refusal, and a good
// one goes into the entry or, when that holds one, into an extra entry.
void apply_passkey(EntryDraft& draft, const ImportCredential::Passkey& passkey, ConversionState& state)
{
    KnownPasskey key{passkey.relying_party, passkey.credential_id.clone()};
    if (state.known_passkeys.contains(key)) {
        ++state.passkeys_held;
        return;
    }
    auto stored = passkey::verify_passkey_key(passkey.relying_party, passkey.username, passkey.credential_id.span(),
                                              passkey.user_handle.span(), passkey.key.span());
    if (!stored) {
        draft.refuse(state, "passkey", stored.error().message());
        return;
    }
    // Recorded only after the check passed, so a refused passkey does not make a later good one
    // with the same id count as held.
    state.known_passkeys.insert(std::move(key));
    if (passkey.has_extensions)
        ++state.passkeys_with_extensions;
    vault::ConvertedEntry& entry = draft.entry;
    if (entry.passkey) {
        draft.extra_passkeys.push_back(extra_passkey_entry(draft, std::move(*stored)));
        return;
    }
    entry.edit.icon = passkey_icon;
    // A user name the entry has already is kept; the passkey's fills in only when there is none or
    // it is empty. It must be read before the move below.
    if (!entry.edit.username || entry.edit.username->empty())
        entry.edit.username = stored->username;
    entry.passkey = std::move(*stored);
}

void apply_ssh_key(EntryDraft& draft, const ImportCredential::SshKey& key, ConversionState& state)
{
    auto attachment = ssh::pkcs8_to_openssh_attachment(key.key.span(), key.comment.value_or(""));
    if (!attachment) {
        draft.refuse(state, "ssh_key", std::move(attachment.error()));
        return;
    }
    // Counted only once the conversion succeeded, so a refused key uses up no number.
    const std::size_t number = ++draft.ssh_keys;
    kdbxmill::SecretBytes file = std::move(attachment->text.bytes());
    // The settings name one attachment, so they are written for the first key alone. A second key
    // named "id" is attached as "id 2", without settings or another tag.
    if (number == 1) {
        const std::vector<std::uint8_t> settings = ssh::keeagent_settings_xml(attachment->name);
        draft.add_attachment("KeeAgent.settings", kdbxmill::SecretBytes(settings));
        draft.add_attachment(attachment->name, std::move(file));
        draft.add_tag("SSH key");
    } else {
        draft.add_attachment(fmt::format("{} {}", attachment->name, number), std::move(file));
    }
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"Comment", &key.comment}, {"Created", &key.created}, {"Expires", &key.expires}, {"Key source", &key.source}};
    for (const auto& [name, text] : texts) {
        if (*text)
            draft.add_plain_field(name, **text);
    }
}

}  // namespace tarnwick::imports
