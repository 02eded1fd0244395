/*
 * Each command turns the page's id texts into typed ids and runs one tree edit through
 * change_frame. The first callback parses, the second edits the database with what the first
 * returned, and TRY ends the command on a failure, so a reply is made only after a change that
 * succeeded.
 */
#include "commands/move_commands.hpp"

#include <utility>

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "vault/edit/entry_copy.hpp"
#include "vault/edit/tree_rules.hpp"

namespace tarnwick::app {
namespace {

using kdbxmill::Database;
using kdbxmill::GroupId;

// The item's id, then the destination's: both parsed before the file is locked.
template <class Id>
kdbxmill::Result<std::pair<Id, GroupId>, std::string> checked_move(std::string_view id, std::string_view to)
{
    // The item's id is parsed first, so when both ids are malformed the error is about the item.
    const Id item = TRY(checked_id<Id>(id));
    return std::pair{item, TRY(checked_id<GroupId>(to))};
}

}  // namespace

CommandResult move_entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const std::string& to = context.args.text("to");
    TRY(change_frame(
        context.state(), [&] { return checked_move<kdbxmill::EntryId>(id, to); },
        [&](Database& db, const std::pair<kdbxmill::EntryId, GroupId>& move) {
            return vault::move_entry(db, move.first, move.second);
        }));
    return reply_null();
}

CommandResult move_group(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const std::string& to = context.args.text("to");
    // checked_move sees only the ids' text; whether such groups exist can be known only in the
    // second callback, which has the database.
    TRY(change_frame(
        context.state(), [&] { return checked_move<GroupId>(id, to); },
        [&](Database& db, const std::pair<GroupId, GroupId>& move) {
            return vault::move_group(db, move.first, move.second);
        }));
    return reply_null();
}

CommandResult duplicate_entry(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& id = context.args.text("id");
    // change_frame passes on what the edit returns, here the new entry's id.
    const std::string copy = TRY(change_frame(
        state, [&] { return checked_id<kdbxmill::EntryId>(id); },
        [&](Database& db, kdbxmill::EntryId source) { return vault::duplicate_entry(db, source, state.clock); }));
    return reply_text(copy);
}

}  // namespace tarnwick::app
