#include "sync/backup_pruning.hpp"

#include <algorithm>

#include "store/side_copies.hpp"

namespace tarnwick::sync {

void prune_backups(const Client& client, std::optional<std::string_view> protect, const system::FileOps& ops)
{
    const std::filesystem::path& database = client.database_path();
    if (!protect) {
        // Pruning is tidying: old backups left over take room, nothing more.
        (void)store::prune_side_copies(database, store::backup_marker, "", client.backups_to_keep(), ops);
        return;
    }
    auto copies = store::list_side_copies(database, store::backup_marker, "", ops);
    if (!copies)
        return;
    const std::string protected_name = store::side_copy_path(database, store::backup_marker, *protect).filename().native();
    // The list is sorted, so the candidates are its tail after the protected name.
    const auto first_candidate = std::ranges::find_if(*copies, [&](const std::filesystem::path& copy) {
        return copy.filename().native() > protected_name;
    });
    const auto candidates = static_cast<std::size_t>(copies->end() - first_candidate);
    if (candidates <= client.backups_to_keep())
        return;
    const auto doomed = std::span(first_candidate, candidates - client.backups_to_keep());
    for (const std::filesystem::path& copy : doomed)
        if (!ops.remove(copy))
            return;
}

}  // namespace tarnwick::sync
