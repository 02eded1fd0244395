#pragma once
// Notes on where key files are kept, for the storage status the front-end shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::app {

struct StorageNotes {
    std::optional<std::string> problem;
    // Key files whose originals the user is asked about; the list only shrinks.
    std::vector<std::filesystem::path> key_file_originals;
};

}  // namespace tarnwick::app
