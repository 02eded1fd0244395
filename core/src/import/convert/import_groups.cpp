/*
 * Turns a vault's collections into groups and decides where each item goes. The collections are
 * walked depth first, and every group is appended to a list shared by the batch, where a child
 * names its parent by position. The first collection to list an item gets it; later ones leave
 * their titles as tags.
 */
#include "import/convert/import_groups.hpp"

#include <algorithm>
#include <unordered_map>

#include "import/convert/import_names.hpp"
#include "util/utf8.hpp"

namespace tarnwick::imports {
namespace {

using vault::ImportParent;

// Holds references to the caller's groups and placement, and views of the item ids, so the vault
// must outlive the walk and its items stay unchanged.
class CollectionWalk {
public:
    CollectionWalk(const ImportVault& vault, std::vector<vault::ImportGroup>& groups, VaultPlacement& placement)
        : groups_(groups), placement_(placement)
    {
        // With duplicate ids the first item wins, as try_emplace leaves an existing key alone.
        for (std::size_t at = 0; at < vault.items.size(); ++at)
            index_.try_emplace(vault.items[at].id, at);
    }

    void walk(const ImportCollection& collection, const ImportParent& parent)
    {
        // Collections without an id cannot be told apart, so they are never skipped.
        if (!collection.id.empty() && !seen_.insert(collection.id).second)
            return;
        // The position is kept rather than a reference, since the list may reallocate as children
        // are appended.
        const std::size_t group = groups_.size();
        groups_.push_back(vault::ImportGroup{parent, collection.title});
        for (const std::string& id : collection.item_ids) {
            const auto found = index_.find(id);
            if (found == index_.end())
                continue;
            const std::size_t item = found->second;
            // An item listed in "Work" and then in its child "Bank" stays in the "Work" group and
            // gets the tag "Bank".
            if (!placement_.placed[item]) {
                placement_.placed[item] = ImportParent{ImportParent::Sub{group}};
                continue;
            }
            std::vector<std::string>& tags = placement_.extra_tags[item];
            if (std::ranges::find(tags, collection.title) == tags.end())
                tags.push_back(collection.title);
        }
        for (const ImportCollection& child : collection.children)
            walk(child, ImportParent{ImportParent::Sub{group}});
    }

private:
    std::vector<vault::ImportGroup>& groups_;
    VaultPlacement& placement_;
    std::unordered_map<std::string_view, std::size_t> index_;  // the first item of each id
    NameSet seen_;
};

}  // namespace

VaultPlacement place_vault(const ImportVault& vault, std::size_t position, bool several_vaults,
                           std::vector<vault::ImportGroup>& groups)
{
    VaultPlacement placement{ImportParent{ImportParent::Top{}}, {}, {}};
    // Sized before the walk, which writes to both lists by item position.
    placement.placed.resize(vault.items.size());
    placement.extra_tags.resize(vault.items.size());
    if (several_vaults) {
        const std::string_view trimmed = kdbxmill::trim_white_space(vault.name);
        groups.push_back(vault::ImportGroup{ImportParent{ImportParent::Top{}},
                                            trimmed.empty() ? std::to_string(position + 1) : std::string(trimmed)});
        placement.home = ImportParent{ImportParent::Sub{groups.size() - 1}};
    }
    CollectionWalk walk(vault, groups, placement);
    for (const ImportCollection& collection : vault.collections)
        walk.walk(collection, placement.home);
    return placement;
}

}  // namespace tarnwick::imports
