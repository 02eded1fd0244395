#pragma once
// A set of paths in which two paths are the same member when they are equal as paths: the same
// bytes, or the same list of components (nothing resolved, nothing asked of the file system).

#include <cstddef>
#include <filesystem>
#include <unordered_set>

namespace tarnwick::app {

// Hashes a path from its components, so that paths equal as paths hash alike.
struct PathComponentsHash {
    std::size_t operator()(const std::filesystem::path& path) const;
};
struct PathComponentsEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

using PathSet = std::unordered_set<std::filesystem::path, PathComponentsHash, PathComponentsEqual>;

}  // namespace tarnwick::app
