#include "commands/browse_commands.hpp"

#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "vault/view/entry_summary.hpp"
#include "vault/view/group_tree.hpp"
#include "vault/search/search.hpp"

namespace tarnwick::app {
namespace {

using Summaries = std::vector<vault::EntrySummary>;

void write_optional_number(JsonWriter& out, const std::optional<std::uint64_t>& value)
{
    if (value)
        out.number(*value);
    else
        out.null();
}

void write_group_node(JsonWriter& out, const vault::GroupNode& node)
{
    out.begin_object();
    out.key("id").string(node.id);
    out.key("name").string(node.name);
    out.key("notes").optional_string(node.notes);
    out.key("icon");
    write_optional_number(out, node.icon);
    out.key("entry_count").number(std::uint64_t{node.entry_count});
    out.key("is_recycle_bin").boolean(node.is_recycle_bin);
    out.key("children").begin_array();
    for (const vault::GroupNode& child : node.children)
        write_group_node(out, child);
    out.end_array();
    out.end_object();
}

void write_summaries(JsonWriter& out, const Summaries& rows)
{
    out.begin_array();
    for (const vault::EntrySummary& row : rows) {
        out.begin_object();
        out.key("id").string(row.id);
        out.key("group_id").string(row.group_id);
        out.key("title").string(row.title);
        out.key("username").optional_string(row.username);
        out.key("url").optional_string(row.url);
        out.key("icon");
        write_optional_number(out, row.icon);
        out.key("tags").begin_array();
        for (const std::string& tag : row.tags)
            out.string(tag);
        out.end_array();
        out.key("expired").boolean(row.expired);
        out.key("has_totp").boolean(row.has_totp);
        out.key("has_password").boolean(row.has_password);
        out.key("has_passkey").boolean(row.has_passkey);
        out.key("created").optional_string(row.created);
        out.key("modified").optional_string(row.modified);
        out.end_object();
    }
    out.end_array();
}

CommandResult reply_summaries(const Summaries& rows)
{
    return reply_with([&](JsonWriter& out) { write_summaries(out, rows); });
}

using Read = kdbxmill::Result<Summaries, vault::VaultError>;

}  // namespace

CommandResult tree(CommandContext& context)
{
    const auto node = TRY(with_open_vault(context.state(), [](const vault::OpenVault& open) {
        const kdbxmill::Database& db = open.database();
        return kdbxmill::Result<vault::GroupNode, vault::VaultError>(
            vault::group_tree_listing(db, db.root, db.meta.recycle_bin_uuid));
    }));
    return reply_with([&](JsonWriter& out) { write_group_node(out, node); });
}

CommandResult entries(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& group_text = context.args.text("group");
    auto listed = with_open_vault(state, [&](const vault::OpenVault& open) -> Read {
        const kdbxmill::Database& db = open.database();
        const auto group = db.group(TRY(parse_id<kdbxmill::GroupId>(group_text)));
        if (!group)
            return kdbxmill::fail(vault::VaultError{vault::VaultError::NotFound{}});
        const kdbxmill::Timestamp now = db.clock().now();
        Summaries found;
        for (const kdbxmill::EntryId id : (**group).entries)
            found.push_back(vault::entry_summary(*db.entry(id), now));
        return found;
    });
    Summaries rows = TRY(std::move(listed));
    // The vault mutex is released: the config mutex is never held with it here.
    const vault::EntrySort sort = state.config.with([](const config::Config& c) { return c.settings.entry_sort; });
    vault::sort_summaries(rows, sort);
    return reply_summaries(rows);
}

CommandResult search(CommandContext& context)
{
    const std::string& query = context.args.text("query");
    const Summaries rows = TRY(with_open_vault(context.state(), [&](const vault::OpenVault& open) -> Read {
        const kdbxmill::Database& db = open.database();
        return vault::search_entries(db, query, db.clock().now(), &open.search_index().get(db));
    }));
    return reply_summaries(rows);
}

}  // namespace tarnwick::app
