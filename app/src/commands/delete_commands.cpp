/*
 * Runs each edit through change_frame, which is given two callables: one turns the id's text into
 * a typed id, the other makes the change on the database with that id. A failure comes back
 * through TRY as the command's refusal, so the reply below it is reached only after a successful
 * change.
 */
#include "commands/delete_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "vault/edit/tree_rules.hpp"

namespace tarnwick::app {

CommandResult delete_entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::EntryId>(id); },
        [&](kdbxmill::Database& db, kdbxmill::EntryId entry) {
            return vault::delete_entry(db, entry, context.state().clock);
        }));
    return reply_null();
}

CommandResult delete_group(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::GroupId>(id); },
        [&](kdbxmill::Database& db, kdbxmill::GroupId group) {
            return vault::delete_group(db, group, context.state().clock);
        }));
    return reply_null();
}

CommandResult restore_entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    // Unlike the two deletions, this edit yields a group's id, which is sent back as text.
    const kdbxmill::GroupId target = TRY(change_frame(
        context.state(), [&] { return checked_id<kdbxmill::EntryId>(id); },
        [&](kdbxmill::Database& db, kdbxmill::EntryId entry) { return vault::restore_entry(db, entry); }));
    return reply_text(target.to_string());
}

}  // namespace tarnwick::app
