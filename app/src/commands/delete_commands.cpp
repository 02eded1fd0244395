#include "commands/delete_commands.hpp"

#include "app/app_handle.hpp"
#include "commands/change_frame.hpp"
#include "dispatch/reply.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::app {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using kdbxmill::GroupId;
using vault::VaultError;

VaultError not_found()
{
    return VaultError{VaultError::NotFound{}};
}

VaultError message(std::string text)
{
    return VaultError{VaultError::Message{std::move(text)}};
}

std::optional<GroupId> parent_of(const Database& db, GroupId group)
{
    const auto parent = db.group(group)->parent();
    return parent ? std::optional<GroupId>(parent->id()) : std::nullopt;
}

// Removed for good when the bin is switched off or the item already lies in it; else recycled.
bool removed_for_good(const Database& db, bool inside_bin)
{
    if (db.meta.recycle_bin_enabled == false)
        return true;
    return db.meta.recycle_bin_uuid && inside_bin;
}

using Done = kdbxmill::Result<bool, VaultError>;

}  // namespace

CommandResult delete_entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    TRY(change_frame(
        context.state(), [&] { return checked_id<EntryId>(id); },
        [&](Database& db, EntryId entry_id) -> Done {
            const auto entry = db.entry(entry_id);
            if (!entry)
                return kdbxmill::fail(not_found());
            if (removed_for_good(db, vault::at_or_under_recycle_bin(db, entry->parent().id()))) {
                db.entry_mut(entry_id)->push_history().delete_entry();
                return true;
            }
            const GroupId bin = vault::ensure_recycle_bin(db, context.state().clock);
            const auto writable = db.entry_mut(entry_id);
            if (!writable)
                return kdbxmill::fail(not_found());
            if (!writable->push_history().move_to(bin))
                return kdbxmill::fail(not_found());
            return true;
        }));
    return reply_null();
}

CommandResult delete_group(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    TRY(change_frame(
        context.state(), [&] { return checked_id<GroupId>(id); },
        [&](Database& db, GroupId group_id) -> Done {
            if (group_id == db.root)
                return kdbxmill::fail(message("the root group cannot be deleted"));
            const bool is_bin = db.meta.recycle_bin_uuid == group_id;
            const auto group = db.group_mut(group_id);
            if (!group)
                return kdbxmill::fail(not_found());
            if (is_bin || removed_for_good(db, vault::at_or_under_recycle_bin(db, parent_of(db, group_id)))) {
                if (auto deleted = group->delete_group(); !deleted)
                    return kdbxmill::fail(message(deleted.error().message()));
                if (is_bin) {
                    db.meta.recycle_bin_uuid.reset();
                    db.meta.recycle_bin_changed = kdbxmill::Times::now(db.clock());
                }
                return true;
            }
            const GroupId bin = vault::ensure_recycle_bin(db, context.state().clock);
            if (auto moved = db.group_mut(group_id)->move_to(bin); !moved)
                return kdbxmill::fail(message(moved.error().message()));
            return true;
        }));
    return reply_null();
}

CommandResult restore_entry(CommandContext& context)
{
    const std::string& id = context.args.text("id");
    const std::string target = TRY(change_frame(
        context.state(), [&] { return checked_id<EntryId>(id); },
        [&](Database& db, EntryId entry_id) -> kdbxmill::Result<std::string, VaultError> {
            const auto entry = db.entry(entry_id);
            if (!entry)
                return kdbxmill::fail(not_found());
            if (!vault::at_or_under_recycle_bin(db, entry->parent().id()))
                return kdbxmill::fail(message("the entry is not in the recycle bin"));
            GroupId destination = db.root;
            if (const auto previous = entry->previous_parent_group(); previous && !vault::at_or_under_recycle_bin(db, previous->id()))
                destination = previous->id();
            const auto writable = db.entry_mut(entry_id);
            if (!writable || !writable->push_history().move_to(destination))
                return kdbxmill::fail(not_found());
            return destination.to_string();
        }));
    return reply_text(target);
}

}  // namespace tarnwick::app
