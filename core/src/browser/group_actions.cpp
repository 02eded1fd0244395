// The group tree, and making a group path.
#include "browser/actions.hpp"
#include "browser/group_paths.hpp"
#include "browser/vault_callback.hpp"

namespace tarnwick::browser {

ActionResult action_get_database_groups(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    TRY(check_association(connection, request.database_hash));
    const auto tree = in_vault(host, [](vault::OpenVault& vault) {
        const kdbxmill::Database& db = vault.database();
        return vault::group_tree_listing(db, db.root, db.meta.recycle_bin_uuid);
    });
    if (!tree)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // The extension gets "groups" twice over: an outer object whose "groups" is an object, whose
    // own "groups" is an array holding the root alone.
    Json groups(Json::value_t::array);
    groups.push_back(group_json(*tree));
    return json_object_of("groups", json_object_of("groups", std::move(groups)));
}

ActionResult action_create_new_group(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    TRY(check_association(connection, request.database_hash));
    const std::string_view path = text_member(request.message, "groupName");
    // An empty path or one of slashes alone has no segments, and create_group_path would answer it
    // with the root as if that had been asked for.
    if (path.find_first_not_of('/') == std::string_view::npos)
        return kdbxmill::fail(BrowserError::CannotCreateNewGroup);
    const auto made = in_vault(host, [&](vault::OpenVault& vault) { return create_group_path(vault, path); });
    if (!made)
        return kdbxmill::fail(BrowserError::DatabaseNotOpened);
    // The outer layer told whether a database was open; this inner one carries the error of
    // create_group_path.
    if (!*made)
        return kdbxmill::fail(BrowserError::CannotCreateNewGroup);
    // A path that existed already changed nothing, so the host is not told.
    if ((*made)->created)
        host.vault_changed();
    std::string uuid = (*made)->id.to_string();
    std::erase(uuid, '-');
    Json reply(Json::value_t::object);
    reply["name"] = json_text((*made)->name);
    reply["uuid"] = json_text(uuid);
    return reply;
}

}  // namespace tarnwick::browser
