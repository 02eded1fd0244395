/*
 * Follows slash-separated group paths down the tree and makes the groups that are missing.
 * segments_of splits the path, walk goes as far as the existing groups reach, and
 * ensure_group_path creates the rest, each below the one before. create_group_path first walks the
 * open database without changing it, and begins a change session only when that walk falls short.
 * group_json is the other direction: it turns a listed tree into nested reply objects.
 */
#include "browser/group_paths.hpp"

#include <algorithm>
#include <vector>

#include "vault/edit/tree_rules.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::browser {
namespace {

vault::VaultError message(std::string text) { return vault::VaultError{vault::VaultError::Message{std::move(text)}}; }

kdbxmill::Result<std::vector<std::string_view>, vault::VaultError> segments_of(std::string_view path)
{
    // Tested before the split, so the loop below runs over at most 1024 bytes.
    if (path.size() > max_group_path_bytes)
        return kdbxmill::fail(message(std::string(group_path_too_long_text)));
    std::vector<std::string_view> segments;
    std::size_t at = 0;
    // For "/a//b" the slashes at 0 and 3 give empty texts that are skipped, "a" and "b" are kept,
    // and min() lets the end of the path close the last segment; at then becomes 6 and ends the
    // loop.
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            segments.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (segments.size() > max_group_path_segments)
        return kdbxmill::fail(message(std::string(group_path_too_long_text)));
    return segments;
}

std::optional<kdbxmill::GroupId> child_named(const kdbxmill::Database& db, kdbxmill::GroupId parent,
                                             std::string_view name)
{
    const kdbxmill::GroupRef group(db, parent);
    for (const kdbxmill::GroupId child : group->groups)
        if (child != db.meta.recycle_bin_uuid && kdbxmill::GroupRef(db, child)->name == name)
            return child;
    return std::nullopt;
}

// How far the existing groups go: the deepest one found and the number of segments it took.
std::pair<kdbxmill::GroupId, std::size_t> walk(const kdbxmill::Database& db,
                                               const std::vector<std::string_view>& segments)
{
    // With "a/b/c" and only "a" present, the result is the id of "a" and 1, the index of the first
    // segment to make.
    kdbxmill::GroupId at = db.root;
    std::size_t found = 0;
    for (; found < segments.size(); ++found) {
        const std::optional<kdbxmill::GroupId> child = child_named(db, at, segments[found]);
        if (!child)
            break;
        at = *child;
    }
    return {at, found};
}

GroupPathEnd end_of(const kdbxmill::Database& db, kdbxmill::GroupId id, bool created)
{
    return GroupPathEnd{id, kdbxmill::GroupRef(db, id)->name, created};
}

}  // namespace

kdbxmill::Result<GroupPathEnd, vault::VaultError> ensure_group_path(kdbxmill::Database& db, std::string_view path)
{
    const std::vector<std::string_view> segments = TRY(segments_of(path));
    auto [at, found] = walk(db, segments);
    // Taken now, because the loop moves found to the end.
    const bool missing = found < segments.size();
    for (; found < segments.size(); ++found) {
        vault::GroupEdit edit;
        edit.name = std::string(segments[found]);
        // The new group becomes the parent of the next. On a failure the groups made so far stay
        // in db, and create_group_path returns without calling save.
        at = TRY(vault::create_group(db, at, edit));
    }
    return end_of(db, at, missing);
}

kdbxmill::Result<GroupPathEnd, vault::VaultError> create_group_path(vault::OpenVault& vault, std::string_view path)
{
    const std::vector<std::string_view> segments = TRY(segments_of(path));
    if (const auto [at, found] = walk(vault.database(), segments); found == segments.size())
        return end_of(vault.database(), at, false);
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    // The reloaded file may hold the groups already (another writer made them meanwhile).
    GroupPathEnd end = TRY(ensure_group_path(session.database(), path));
    if (end.created)
        TRY(session.save());
    return end;
}

Json group_json(const vault::GroupNode& node)
{
    Json object(Json::value_t::object);
    // A copy, since the node is const; the dashes go to leave the bare hex digits.
    std::string uuid = node.id;
    std::erase(uuid, '-');
    object["name"] = json_text(node.name);
    object["uuid"] = json_text(uuid);
    Json children(Json::value_t::array);
    for (const vault::GroupNode& child : node.children)
        if (!child.is_recycle_bin)
            children.push_back(group_json(child));
    object["children"] = std::move(children);
    return object;
}

}  // namespace tarnwick::browser
