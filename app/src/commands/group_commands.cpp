/*
 * Decodes a group edit and applies it to the open database, either as a new group or to an
 * existing one. Both commands hand change_frame two steps: one parses the id text, the other edits
 * the database with the parsed id. A failure in the frame ends the command through TRY before a
 * success reply is written.
 */
#include "commands/group_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "json/record_fields.hpp"
#include "vault/edit/tree_rules.hpp"

namespace tarnwick::app {

Decoded<vault::GroupEdit> decode_group_edit(const JsonValue& value)
{
    vault::GroupEdit edit;
    // The fields write straight into the local edit, and their order here fixes the positions in
    // the array form.
    const RecordField fields[] = {
        optional_part<std::string, decode_text>("name", edit.name),
        optional_part<std::string, decode_text>("notes", edit.notes),
        optional_part<std::uint64_t, decode_usize>("icon", edit.icon),
    };
    TRY(decode_record(value, RecordShape{"struct GroupEdit", true}, fields));
    return edit;
}

CommandResult create_group(CommandContext& context)
{
    const std::string& parent = context.args.text("parent");
    const vault::GroupEdit& edit = context.args.record<vault::GroupEdit>("edit");
    // The id text names the parent here, not the new group; the new group's own id comes back from
    // the frame and is the reply.
    const kdbxmill::GroupId id = TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::GroupId>(parent); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId parent_id) { return vault::create_group(db, parent_id, edit); }));
    return reply_text(id.to_string());
}

CommandResult update_group(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const vault::GroupEdit& edit = context.args.record<vault::GroupEdit>("edit");
    TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::GroupId>(id); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId group) { return vault::update_group(db, group, edit); }));
    return reply_null();
}

}  // namespace tarnwick::app
