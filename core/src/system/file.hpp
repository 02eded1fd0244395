#pragma once
// An open file descriptor together with the path it was opened under, closed when dropped. The
// path travels with the descriptor so error texts and fault hooks can name the file.

#include <filesystem>
#include <utility>

namespace tarnwick::system {

class File {
public:
    File() = default;
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    // Closes now; a failure of close(2) is dropped (the descriptor is gone either way on Linux).
    void close();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace tarnwick::system
