/*
 * Turns the front-end's JSON into an EntryEdit and applies it to a new or an existing entry.
 * decode_entry_edit produces the record that both commands later take from context.args. Each
 * command then passes change_frame two steps: checked_edit tests the field names and parses the
 * id, and the second callable makes the change with that id. A bad name or id is thus refused
 * before the database is touched.
 */
#include "commands/entry_edit_commands.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "json/record_fields.hpp"
#include "vault/view/field_names.hpp"

namespace tarnwick::app {
namespace {

using kdbxmill::Result;
using vault::EntryEdit;
using vault::Expiry;
using vault::FieldEdit;

// Gives decode_list with its element decoder a plain name, which optional_part can take as a
// template argument.
Decoded<std::vector<std::string>> decode_texts(const JsonValue& value)
{
    return decode_list<std::string>(value, decode_text);
}

Decoded<FieldEdit> decode_field_edit(const JsonValue& value)
{
    // The decoders below capture this object by reference and fill it in place while decode_record
    // runs. The value is read as secret text whatever "protected" says.
    FieldEdit edit;
    const RecordField fields[] = {
        {"name", [&](const JsonValue& v) -> Decoded<void> { edit.name = TRY(decode_text(v)); return {}; }, true},
        {"value", [&](const JsonValue& v) -> Decoded<void> { edit.value = TRY(decode_secret_text(v)); return {}; },
         true},
        {"protected", [&](const JsonValue& v) -> Decoded<void> { edit.is_protected = TRY(decode_bool(v)); return {}; },
         true},
    };
    TRY(decode_record(value, RecordShape{"struct FieldEdit", true}, fields));
    return edit;
}

// The order counts: decode_variant returns an index into this list, and decode_expiry takes 0 to
// mean "never".
constexpr std::string_view expiry_kinds[] = {"never", "at"};

// {"kind": "never"} or {"kind": "at", "at": "<time>"}, the keys in either order, others ignored.
Decoded<Expiry> decode_expiry(const JsonValue& value)
{
    if (!value.is_object())
        return kdbxmill::fail(invalid_type(value, "adjacently tagged enum Expiry"));
    // Both members are collected before either is judged, because "at" may come before "kind". The
    // pointers refer to the members of value, and nothing is copied.
    const JsonValue* kind = nullptr;
    const JsonValue* at = nullptr;
    for (const JsonMember& member : value.members) {
        // The slot is the address of the pointer to fill, or null for a key that is ignored.
        const JsonValue** slot = member.key == "kind" ? &kind : member.key == "at" ? &at : nullptr;
        if (!slot)
            continue;
        // A slot already filled means the key came twice: {"kind": "at", "kind": "never"} fails on
        // the second "kind" and does not let the last one win.
        if (*slot)
            return kdbxmill::fail(fmt::format("duplicate field `{}`", member.key));
        *slot = &member.value;
    }
    if (!kind)
        return kdbxmill::fail(std::string("missing field `kind`"));
    if (TRY(decode_variant(*kind, expiry_kinds)) == 0) {
        // "never" may come with no "at" or with a null one; {"kind": "never", "at": "x"} is
        // refused.
        if (at && !at->is_null())
            return kdbxmill::fail(invalid_type(*at, "unit"));
        return Expiry::never();
    }
    if (!at)
        return kdbxmill::fail(std::string("missing field `at`"));
    return Expiry::at_time(TRY(decode_text(*at)));
}

// A name for a custom field: neither empty nor one of the names with a place of their own.
Result<void, std::string> custom_field_name(std::string_view name)
{
    // The reserved names are refused here, so a custom field cannot stand in for one of them.
    if (name.empty() || vault::is_reserved_field(name))
        return kdbxmill::fail(fmt::format("{} is not a custom field name", name));
    return {};
}

// The field names (those written, then those removed), then the id: all before the file is locked.
template <class Id>
Result<Id, std::string> checked_edit(const EntryEdit& edit, std::string_view id)
{
    for (const FieldEdit& field : edit.fields)
        TRY(custom_field_name(field.name));
    // Removals follow the same rule, so a reserved field cannot be removed by way of this list.
    for (const std::string& name : edit.remove_fields)
        TRY(custom_field_name(name));
    return checked_id<Id>(id);
}

}  // namespace

// Each line ties a key to the member of edit it fills and to the decoder for its type. The
// password and the otp go through the secret decoder, unlike the other texts. The table refers to
// the local edit, so it must not outlive this function.
Decoded<EntryEdit> decode_entry_edit(const JsonValue& value)
{
    EntryEdit edit;
    const RecordField fields[] = {
        optional_part<std::string, decode_text>("title", edit.title),
        optional_part<std::string, decode_text>("username", edit.username),
        optional_part<kdbxmill::SecretText, decode_secret_text>("password", edit.password),
        optional_part<std::string, decode_text>("url", edit.url),
        optional_part<std::string, decode_text>("notes", edit.notes),
        optional_part<kdbxmill::SecretText, decode_secret_text>("otp", edit.otp),
        optional_part<std::vector<std::string>, decode_texts>("tags", edit.tags),
        optional_part<std::vector<std::string>, decode_texts>("extra_urls", edit.extra_urls),
        optional_part<std::uint64_t, decode_usize>("icon", edit.icon),
        optional_part<Expiry, decode_expiry>("expiry", edit.expiry),
        list_part<FieldEdit, decode_field_edit>("fields", edit.fields),
        list_part<std::string, decode_text>("remove_fields", edit.remove_fields),
    };
    TRY(decode_record(value, RecordShape{"struct EntryEdit", true}, fields));
    return edit;
}

CommandResult create_entry(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& group = context.args.text("group");
    const EntryEdit& edit = context.args.record<EntryEdit>("edit");
    // The id checked here is the group's, as the entry does not exist yet; the one sent back is
    // the new entry's, as add_entry returns it.
    const std::string id = TRY(change_frame(
        state, [&] { return checked_edit<kdbxmill::GroupId>(edit, group); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId group_id) {
            return vault::add_entry(db, group_id, edit, state.clock);
        }));
    return reply_text(id);
}

CommandResult update_entry(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& id = context.args.text("id");
    const EntryEdit& edit = context.args.record<EntryEdit>("edit");
    // Here the id is the entry's own. The edit is a reference into context.args, shared by both
    // callables and not copied.
    TRY(change_frame(
        state, [&] { return checked_edit<kdbxmill::EntryId>(edit, id); },
        [&](kdbxmill::Database& db, kdbxmill::EntryId entry_id) {
            return vault::edit_entry(db, entry_id, edit, state.clock);
        }));
    return reply_null();
}

}  // namespace tarnwick::app
