#include "commands/browse_commands.hpp"

#include <algorithm>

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

// One row; `expired` is given apart, since a search's rows keep theirs beside the summary.
void write_summary(JsonWriter& out, const vault::EntrySummary& row, bool expired)
{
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
    out.key("expired").boolean(expired);
    out.key("has_totp").boolean(row.has_totp);
    out.key("has_password").boolean(row.has_password);
    out.key("has_passkey").boolean(row.has_passkey);
    out.key("created").optional_string(row.created);
    out.key("modified").optional_string(row.modified);
    out.end_object();
}

// A list of rows as one JSON array. The rows are written in runs, each into a buffer of its own,
// and the runs are joined once at the end: a single buffer growing to the size of ten thousand
// rows would be copied and wiped again at every doubling.
template <class WriteRow>
CommandResult write_rows(std::size_t count, WriteRow write_row)
{
    constexpr std::size_t run = 256;
    std::vector<kdbxmill::SecretBytes> runs;
    std::size_t size = 2;
    for (std::size_t first = 0; first < count; first += run) {
        JsonWriter out;
        out.begin_array();
        for (std::size_t i = first; i < std::min(count, first + run); ++i)
            write_row(out, i);
        out.end_array();
        runs.push_back(TRY(std::move(out).finish()));
        size += runs.back().size() - 1;  // without its brackets, with a comma or the closing one
    }
    if (runs.size() == 1)
        return std::move(runs.front());
    kdbxmill::SecretBytes joined = kdbxmill::SecretBytes::with_capacity(size);
    joined.extend(std::string_view("["));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0)
            joined.extend(std::string_view(","));
        const std::string_view text = runs[i].view();
        joined.extend(text.substr(1, text.size() - 2));
        runs[i].clear();
    }
    joined.extend(std::string_view("]"));
    return joined;
}

CommandResult reply_summaries(const Summaries& rows)
{
    return write_rows(rows.size(), [&](JsonWriter& out, std::size_t i) { write_summary(out, rows[i], rows[i].expired); });
}

using Read = kdbxmill::Result<Summaries, vault::VaultError>;

// A reply that could not be written, as the read frame passes on a failure.
struct ReplyError {
    std::string text;
    const std::string& message() const { return text; }
};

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
        found.reserve((**group).entries.size());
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

// The rows are written straight from the index's summaries while the vault mutex holds them: no
// row is copied for the reply.
CommandResult search(CommandContext& context)
{
    const std::string& query = context.args.text("query");
    return TRY(with_open_vault(
        context.state(), [&](const vault::OpenVault& open) -> kdbxmill::Result<kdbxmill::SecretBytes, ReplyError> {
            const kdbxmill::Database& db = open.database();
            const vault::SearchHits hits = vault::search_hits(open.search_index().get(db), query, db.clock().now());
            auto written = write_rows(hits.size(), [&](JsonWriter& out, std::size_t i) {
                write_summary(out, hits.summary(i), hits.expired(i));
            });
            if (!written)
                return kdbxmill::fail(ReplyError{std::move(written.error())});
            return std::move(*written);
        }));
}

}  // namespace tarnwick::app
