/*
 * Answers questions about one entry by reading the open vault inside a with_open_vault callback
 * and writing the JSON only after that call has returned. The callbacks therefore give back
 * finished views or texts, not references into the database. field_value_body and totp_body hold
 * the reading part alone, without the reply, so that other callers can use the same lookup.
 */
#include "commands/entry_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "vault/view/entry_field_value.hpp"
#include "vault/otp/entry_totp.hpp"
#include "vault/view/entry_view.hpp"

namespace tarnwick::app {
namespace {

using Views = std::vector<vault::EntryView>;

void write_texts(JsonWriter& out, const std::vector<std::string>& texts)
{
    out.begin_array();
    for (const std::string& text : texts)
        out.string(text);
    out.end_array();
}

// Used both for a current entry and for its earlier versions, so the two have the same shape. The
// icon and passkey keys are present even when unset, with null as their value.
void write_entry_view(JsonWriter& out, const vault::EntryView& view)
{
    out.begin_object();
    out.key("id").string(view.id);
    out.key("group_id").string(view.group_id);
    out.key("title").string(view.title);
    out.key("icon");
    if (view.icon)
        out.number(*view.icon);
    else
        out.null();
    out.key("fields").begin_array();
    for (const vault::FieldView& field : view.fields) {
        out.begin_object();
        out.key("name").string(field.name);
        // The value is optional in the view, while the name and the protected flag are written for
        // each field.
        out.key("value").optional_string(field.value);
        out.key("protected").boolean(field.is_protected);
        out.end_object();
    }
    out.end_array();
    out.key("tags");
    write_texts(out, view.tags);
    out.key("extra_urls");
    write_texts(out, view.extra_urls);
    out.key("attachments").begin_array();
    for (const vault::AttachmentView& attachment : view.attachments) {
        out.begin_object();
        out.key("id").number(attachment.id);
        out.key("name").string(attachment.name);
        out.key("size").number(attachment.size);
        out.end_object();
    }
    out.end_array();
    out.key("times").begin_object();
    out.key("creation").optional_string(view.times.creation);
    out.key("last_modification").optional_string(view.times.last_modification);
    out.key("last_access").optional_string(view.times.last_access);
    out.key("expiry").optional_string(view.times.expiry);
    out.key("expires").boolean(view.times.expires);
    out.end_object();
    out.key("history_count").number(view.history_count);
    out.key("has_totp").boolean(view.has_totp);
    out.key("passkey");
    if (view.passkey) {
        out.begin_object();
        out.key("relying_party").string(view.passkey->relying_party);
        out.key("username").string(view.passkey->username);
        out.end_object();
    } else {
        out.null();
    }
    out.end_object();
}

// Two failures are told apart: text that is no id fails in parse_id, and TRY returns that error
// from the whole function; a well-formed id that matches no entry gives NotFound. The reference
// found is for use inside the read callback only.
kdbxmill::Result<kdbxmill::EntryRef, vault::VaultError> find_entry(const kdbxmill::Database& db, std::string_view id)
{
    if (auto found = db.entry(TRY(parse_id<kdbxmill::EntryId>(id))))
        return *found;
    return kdbxmill::fail(vault::VaultError{vault::VaultError::NotFound{}});
}

}  // namespace

CommandResult entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    auto viewed = with_open_vault(
        context.state(), [&](const vault::OpenVault& open) -> kdbxmill::Result<vault::EntryView, vault::VaultError> {
            // The entry is looked up and turned into a view in one step, so no EntryRef leaves the
            // callback.
            return vault::entry_view(TRY(find_entry(open.database(), id)));
        });
    const vault::EntryView view = TRY(std::move(viewed));
    return reply_with([&](JsonWriter& out) { write_entry_view(out, view); });
}

CommandResult entry_history(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    auto listed = with_open_vault(
        context.state(), [&](const vault::OpenVault& open) -> kdbxmill::Result<Views, vault::VaultError> {
            const kdbxmill::EntryRef current = TRY(find_entry(open.database(), id));
            // The history can be absent, which the loop condition tests before asking for its
            // size. The list then stays empty and the reply is [], not an error.
            const auto& history = current->history;
            Views found;
            // Each version is addressed by the current entry's id and its index in the history:
            // two earlier versions give history(0) and history(1).
            for (std::size_t i = 0; history && i < history->size(); ++i)
                found.push_back(vault::entry_view(
                    kdbxmill::EntryRef(open.database(), current.id(), kdbxmill::EntryVersion::history(i))));
            // The reply's order is set here and does not follow the stored order.
            vault::sort_history(found);
            return found;
        });
    const Views views = TRY(std::move(listed));
    return reply_with([&](JsonWriter& out) {
        out.begin_array();
        for (const vault::EntryView& view : views)
            write_entry_view(out, view);
        out.end_array();
    });
}

kdbxmill::Result<kdbxmill::SecretText, std::string> field_value_body(AppHandle& app, bool touch, std::string_view id,
                                                                     std::string_view field)
{
    AppState& state = app.state();
    // The stamp comes before the read, so it is made even when the read then fails, for instance
    // on an unknown id.
    if (touch)
        touch_activity(state);
    return with_open_vault(state, [&](const vault::OpenVault& open) {
        return vault::entry_field_value(open.database(), id, field);
    });
}

// Follows the same pattern as field_value_body, the stamp first and then one read of the vault.
kdbxmill::Result<vault::OtpView, std::string> totp_body(AppHandle& app, bool touch, std::string_view id)
{
    AppState& state = app.state();
    if (touch)
        touch_activity(state);
    return with_open_vault(state, [&](const vault::OpenVault& open) {
        // The time comes from the open vault's own clock, not from AppState's.
        return vault::entry_totp(open.database(), id, *open.seams().clock);
    });
}

CommandResult secret(CommandContext& context)
{
    // The table's stamp has already been made on the command road.
    auto value = TRY(field_value_body(context.app, false, context.args.text("id"), context.args.text("field")));
    // Moved on, so that this function makes no further copy of the secret.
    return secret_to_json(std::move(value));
}

CommandResult totp(CommandContext& context)
{
    // The code, the seconds left and the period come from one call, so they belong to the same
    // moment. As in secret, false is passed because the activity stamp has already been made.
    const vault::OtpView view = TRY(totp_body(context.app, false, context.args.text("id")));
    return reply_with([&](JsonWriter& out) {
        out.begin_object();
        out.key("code").string(view.code);
        out.key("seconds_left").number(view.seconds_left);
        out.key("period").number(view.period);
        out.end_object();
    });
}

}  // namespace tarnwick::app
