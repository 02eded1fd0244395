#pragma once
// A fresh directory for one test, removed with everything in it when the test ends.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> bytes_of(std::string_view text);
void write_file(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);
std::string read_text(const std::filesystem::path& path);
// The permission bits of the file (a final link not followed).
mode_t mode_of(const std::filesystem::path& path);

}  // namespace tarnwick::testing
