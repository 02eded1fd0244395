/*
 * Orders paths by comparing component lists, so "/a/b" comes before "/a/b/c".
 */
#include "state/sync_supervision.hpp"

#include "config/remembered_databases.hpp"

namespace tarnwick::app {

bool PathOrder::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const
{
    return config::path_components(a) < config::path_components(b);
}

}  // namespace tarnwick::app
