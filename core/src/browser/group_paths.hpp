#pragma once
// Group paths as the browser names them ("Social/Forums", below the root group): found, or made
// with the groups that are missing; and the group tree as the extension lists it.

#include <string>
#include <string_view>

#include "browser/protocol_json.hpp"
#include "db/types/database.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"
#include "vault/view/group_tree.hpp"

namespace tarnwick::browser {

inline constexpr std::size_t max_group_path_bytes = 1024;
inline constexpr std::size_t max_group_path_segments = 32;
inline constexpr std::string_view group_path_too_long_text = "the group path is too long";

// The deepest group of a path.
struct GroupPathEnd {
    kdbxmill::GroupId id;
    std::string name;
    bool created = false;  // a group was made (and, by create_group_path, the file written)
};

// Segments are the texts between "/" that are not empty, taken as they are; each names the
// first child group of that exact name that is not the recycle bin. A path without segments is
// the root. Only when a group is missing is the file locked, reloaded, changed and saved (the
// walk is made again on the reloaded database). "the group path is too long" beyond 1024 bytes
// or 32 segments.
kdbxmill::Result<GroupPathEnd, vault::VaultError> create_group_path(vault::OpenVault& vault, std::string_view path);

// The same walk on a database being changed, making what is missing by the tree's rules (each
// group stamped with the database's clock); the caller saves. Also where a new passkey entry's
// group is found.
kdbxmill::Result<GroupPathEnd, vault::VaultError> ensure_group_path(kdbxmill::Database& db, std::string_view path);

// {"name", "uuid" (32 hex digits), "children"}, the recycle bin and what is below it left out.
Json group_json(const vault::GroupNode& node);

}  // namespace tarnwick::browser
