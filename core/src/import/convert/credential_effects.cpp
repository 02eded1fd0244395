/*
 * Applies one credential to the draft of an item's entry, with a separate function for most kinds.
 * The user name, password and one-time code of an entry have one slot each, so the first login or
 * code takes the slot and later ones become numbered extra fields. The counters for this live in
 * the draft, which makes the result depend on the order of the calls. Refused codes and
 * unsupported kinds leave the entry's fields alone and are recorded in the shared state.
 */
#include "import/convert/credential_effects.hpp"

#include <fmt/format.h>

#include "import/otp/import_otp.hpp"
#include "vault/overloaded.hpp"

namespace tarnwick::imports {
namespace {

using C = ImportCredential;
using kdbxmill::SecretText;

// The tags some kinds of custom credential give their entry.
struct KindTag {
    std::string_view kind;
    std::string_view tag;
};
constexpr KindTag kind_tags[] = {
    {"identity", "Identity"}, {"api_key", "API key"}, {"address", "Address"}, {"card", "Credit card"}, {"wifi", "Wi-Fi"},
};

void apply_login(EntryDraft& draft, const C::Login& login)
{
    vault::EntryEdit& edit = draft.entry.edit;
    // Counts every login, even one with neither name nor password, so only the first can reach the
    // main slots. The second gives "User name 2" and "Password 2".
    const std::size_t number = ++draft.logins;
    if (number >= 2) {
        if (login.username)
            draft.add_plain_field(fmt::format("User name {}", number), *login.username);
        if (login.password)
            draft.add_field(fmt::format("Password {}", number), login.password->clone(), true);
        return;
    }
    if (login.username)
        edit.username = *login.username;
    if (login.password) {
        // The login's password wins in either order. A generated password that came first is moved
        // aside here, and one that comes later finds the slot taken in apply_generated; both end
        // up as the same extra field.
        if (edit.password)  // an earlier generated password
            draft.add_field("Generated password", std::move(*edit.password), true);
        edit.password = login.password->clone();
    }
}

void apply_code(EntryDraft& draft, const C::Code& code, ConversionState& state)
{
    auto address = import_otp(OtpCode{
        .secret = code.secret.span(),
        .period = code.period,
        .digits = code.digits,
        .algorithm = code.algorithm,
        .issuer = code.issuer,
        .account = code.account,
        .title = draft.title(),
    });
    // Returns before the counter goes up, so a refused code uses no number: good, bad, good gives
    // the main code and "One-time code 2".
    if (!address) {
        draft.refuse(state, "code", std::move(address.error()));
        return;
    }
    const std::size_t number = ++draft.codes;
    if (number == 1)
        draft.entry.edit.otp = std::move(*address);
    else
        draft.add_field(fmt::format("One-time code {}", number), std::move(*address), true);
}

// Joins notes with a blank line, but puts none in front of the first text. A subtitle "Work"
// followed by the notes "a" and "b" gives "Work", "a" and "b", each separated by an empty line.
void apply_note(EntryDraft& draft, const C::Note& note)
{
    std::optional<std::string>& notes = draft.entry.edit.notes;
    if (!notes)
        notes = std::string(note.text.view());
    else if (notes->empty())
        notes->append(note.text.view());
    else {
        notes->append("\n\n");
        notes->append(note.text.view());
    }
}

void apply_generated(EntryDraft& draft, const C::GeneratedPassword& generated)
{
    if (!draft.entry.edit.password)
        draft.entry.edit.password = generated.password.clone();
    else
        draft.add_field("Generated password", generated.password.clone(), true);
}

// Fields are added whatever the kind is; the table only decides whether a tag comes with them. A
// kind that is not listed, compared exactly, gives no tag.
void apply_custom(EntryDraft& draft, const C::Custom& custom)
{
    for (const ImportField& field : custom.fields)
        draft.add_field(field.name, field.value.clone(), field.is_protected);
    for (const KindTag& row : kind_tags) {
        if (custom.kind == row.kind)
            draft.add_tag(row.tag);
    }
}

}  // namespace

// Only reads the credential, so values that go into the draft are copied or cloned, file data
// included.
void apply_credential(EntryDraft& draft, const ImportCredential& credential, ConversionState& state)
{
    std::visit(Overloaded{
                   [&](const C::Login& login) { apply_login(draft, login); },
                   [&](const C::Passkey& passkey) { apply_passkey(draft, passkey, state); },
                   [&](const C::Code& code) { apply_code(draft, code, state); },
                   [&](const C::SshKey& key) { apply_ssh_key(draft, key, state); },
                   [&](const C::Note& note) { apply_note(draft, note); },
                   [&](const C::GeneratedPassword& generated) { apply_generated(draft, generated); },
                   [&](const C::Custom& custom) { apply_custom(draft, custom); },
                   [&](const C::File& file) { apply_file(draft, file.name, file.data.clone()); },
                   [&](const C::Unsupported& unsupported) { state.dropped.push_back(unsupported.kind); },
               },
               credential.value);
}

// Takes the data by value, so the caller chooses between a clone, as apply_credential does, and a
// move, as for a consumed batch. The name is first made distinct from the attachment names in the
// draft, since an item may hold several files of one name.
void apply_file(EntryDraft& draft, std::string_view name, kdbxmill::SecretBytes data)
{
    draft.add_attachment(unique_attachment_name(draft.attachment_names, name), std::move(data));
}

}  // namespace tarnwick::imports
