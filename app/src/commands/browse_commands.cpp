#include "commands/browse_commands.hpp"

#include <algorithm>
#include <limits>

#include "commands/vault_read.hpp"
#include "dispatch/reply.hpp"
#include "vault/view/entry_summary.hpp"
#include "vault/view/group_tree.hpp"
#include "vault/search/search.hpp"

namespace tarnwick::app {
namespace {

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

// Room for a row's text beyond its own texts: the keys, brackets, quotes, commas, the icon and
// the flags. The reply is sized once for all its rows, so that it is neither copied nor wiped
// again as it grows; a row that needs escapes may outgrow it, which costs one move at most.
constexpr std::size_t row_overhead = 224;

std::size_t text_size(const std::optional<std::string>& text)
{
    return text ? text->size() : 0;
}

std::size_t summary_size(const vault::EntrySummary& row)
{
    std::size_t size = row_overhead + row.id.size() + row.group_id.size() + row.title.size() + text_size(row.username) +
                       text_size(row.url) + text_size(row.created) + text_size(row.modified);
    for (const std::string& tag : row.tags)
        size += tag.size() + 3;
    return size;
}

void prefetch_text(const std::string& text)
{
    __builtin_prefetch(text.data());
}

void prefetch_text(const std::optional<std::string>& text)
{
    if (text)
        __builtin_prefetch(text->data());
}

// A row's texts lie apart on the heap, each a cache miss of its own: they are asked for a few
// rows ahead, so that the misses overlap instead of queueing up as the row is written.
void prefetch_texts(const vault::EntrySummary& row)
{
    prefetch_text(row.id);
    prefetch_text(row.group_id);
    prefetch_text(row.title);
    prefetch_text(row.username);
    prefetch_text(row.url);
    prefetch_text(row.created);
    prefetch_text(row.modified);
    if (!row.tags.empty())
        __builtin_prefetch(row.tags.data());
}

// The rows asked for: all of them, or a window of them, which a list that shows only the rows in
// view asks for as it scrolls (a reply of ten thousand rows is megabytes that every process on
// its way copies).
struct RowWindow {
    bool windowed = false;
    std::size_t first = 0;
    std::size_t count = 0;
};

RowWindow row_window(const Arguments& args)
{
    const std::optional<std::uint64_t> first = args.optional_count("first"), count = args.optional_count("count");
    if (!first && !count)
        return {};
    return {true, static_cast<std::size_t>(first.value_or(0)),
            static_cast<std::size_t>(count.value_or(std::numeric_limits<std::uint64_t>::max()))};
}

// The rows as one JSON array; a window of them as {"total", "first", "rows"}, the rows the ones
// from `first` on, as many as there are up to `count`.
CommandResult write_rows(const vault::SummaryRows& rows, const RowWindow& window)
{
    constexpr std::size_t ahead = 16;
    const std::size_t begin = window.windowed ? std::min(window.first, rows.size()) : 0;
    const std::size_t end = window.windowed ? begin + std::min(window.count, rows.size() - begin) : rows.size();
    std::size_t size = 64;
    for (std::size_t i = begin; i < end; ++i)
        size += summary_size(rows.summary(i));
    JsonWriter out;
    out.reserve(size);
    if (window.windowed) {
        out.begin_object();
        out.key("total").number(std::uint64_t{rows.size()});
        out.key("first").number(std::uint64_t{begin});
        out.key("rows");
    }
    out.begin_array();
    for (std::size_t i = begin; i < end; ++i) {
        if (i + ahead < end)
            prefetch_texts(rows.summary(i + ahead));
        write_summary(out, rows.summary(i), rows.expired(i));
    }
    out.end_array();
    if (window.windowed)
        out.end_object();
    return std::move(out).finish();
}

// A reply that could not be written, as the read frame passes on a failure.
struct ReplyError {
    std::string text;
    const std::string& message() const { return text; }
};

using Reply = kdbxmill::Result<kdbxmill::SecretBytes, ReplyError>;

// The rows written while the vault mutex keeps the index they refer to.
Reply reply_rows(const vault::SummaryRows& rows, const RowWindow& window)
{
    auto written = write_rows(rows, window);
    if (!written)
        return kdbxmill::fail(ReplyError{std::move(written.error())});
    return std::move(*written);
}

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

// The rows are written straight from the index's summaries, in the order its ranks give them,
// while the vault mutex holds the index: no row is built or copied for the reply. The sort is
// read first, so that the config mutex is released before the vault mutex is taken.
CommandResult entries(CommandContext& context)
{
    AppState& state = context.state();
    const std::string& group_text = context.args.text("group");
    const RowWindow window = row_window(context.args);
    const vault::EntrySort sort = state.config.with([](const config::Config& c) { return c.settings.entry_sort; });
    return TRY(with_open_vault(state, [&](const vault::OpenVault& open) -> Reply {
        const kdbxmill::Database& db = open.database();
        const auto group = parse_id<kdbxmill::GroupId>(group_text);
        if (!group || !db.group(*group))
            return kdbxmill::fail(ReplyError{vault::VaultError{vault::VaultError::NotFound{}}.message()});
        return reply_rows(open.search_index().get(db).group_rows(*group, sort, db.clock().now()), window);
    }));
}

// The rows are written straight from the index's summaries while the vault mutex holds them: no
// row is copied for the reply.
CommandResult search(CommandContext& context)
{
    const std::string& query = context.args.text("query");
    const RowWindow window = row_window(context.args);
    return TRY(with_open_vault(context.state(), [&](const vault::OpenVault& open) -> Reply {
        const kdbxmill::Database& db = open.database();
        return reply_rows(vault::search_hits(open.search_index().get(db), query, db.clock().now()), window);
    }));
}

}  // namespace tarnwick::app
