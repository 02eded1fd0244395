#include "commands/group_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "json/record_fields.hpp"

namespace tarnwick::app {
namespace {

vault::VaultError no_group()
{
    return vault::VaultError{vault::VaultError::NotFound{}};
}

}  // namespace

Decoded<vault::GroupEdit> decode_group_edit(const JsonValue& value)
{
    vault::GroupEdit edit;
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
    const std::string id = TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::GroupId>(parent); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId parent_id) -> kdbxmill::Result<std::string, vault::VaultError> {
            const auto group = db.group_mut(parent_id);
            if (!group)
                return kdbxmill::fail(no_group());
            const kdbxmill::GroupMut added = group->add_group();
            vault::apply_group_edit(added, edit);
            return added.id().to_string();
        }));
    return reply_text(id);
}

CommandResult update_group(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const vault::GroupEdit& edit = context.args.record<vault::GroupEdit>("edit");
    TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::GroupId>(id); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId group_id) -> kdbxmill::Result<bool, vault::VaultError> {
            const auto group = db.group_mut(group_id);
            if (!group)
                return kdbxmill::fail(no_group());
            vault::apply_group_edit(*group, edit);
            (*group)->times.last_modification = kdbxmill::Times::now(db.clock());
            return true;
        }));
    return reply_null();
}

}  // namespace tarnwick::app
