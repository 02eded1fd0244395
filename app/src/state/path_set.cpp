/*
 * Hashes and compares paths by their components, as PathSet needs for both to agree.
 */
#include "state/path_set.hpp"

#include <functional>
#include <string_view>

#include "config/remembered_databases.hpp"

namespace tarnwick::app {

std::size_t PathComponentsHash::operator()(const std::filesystem::path& path) const
{
    std::size_t hash = 0;
    for (const std::string_view part : config::path_components(path))
        hash = hash * 1099511628211u ^ std::hash<std::string_view>{}(part);
    return hash;
}

bool PathComponentsEqual::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const
{
    return config::same_database_path(a, b);
}

}  // namespace tarnwick::app
