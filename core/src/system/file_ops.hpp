#pragma once
// The file operations the program's writers and lock takers go through. Each call is one system
// call (or one loop of them) answering kdbxmill::IoError; a fault hook, given by tests, is asked
// before every call and may make it fail with an error number of its choosing, or stop the
// process there. Tests run as root, so permissions cannot make these calls fail; the hook can.
//
// Callers take a `const FileOps&` and default to real_file_ops(), which has no hook.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "system/file.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::system {

using kdbxmill::IoError;
using kdbxmill::Result;

enum class FileOp : std::uint8_t {
    Open,
    Read,
    Write,
    Sync,
    SetMode,
    Lock,
    Rename,
    RenameNoReplace,
    HardLink,
    Remove,
    Status,      // follows a final symbolic link
    LinkStatus,  // does not
    ReadLink,
    MakeDir,
    ListDir,
    CurrentDir,
};

// What a hook is told: the operation, the path it works on (the file's path for descriptor
// operations) and, for renames and links, the second path.
struct FileCall {
    FileOp op;
    const std::filesystem::path& path;
    const std::filesystem::path* target = nullptr;
};

class FileOps {
public:
    // Answers an error number to fail the call with it, or nothing to let it run.
    using FaultHook = std::function<std::optional<int>(const FileCall&)>;

    FileOps() = default;
    explicit FileOps(FaultHook hook) : hook_(std::move(hook)) {}
    FileOps(const FileOps&) = delete;
    FileOps& operator=(const FileOps&) = delete;

    // open(2) with O_CLOEXEC added; interrupted opens are retried.
    Result<File, IoError> open(const std::filesystem::path& path, int flags, mode_t mode = 0) const;
    // One read(2), retried while interrupted; 0 at the end of the file.
    Result<std::size_t, IoError> read(const File& file, std::span<std::uint8_t> out) const;
    // One pread(2) at the offset (the file's own position stays), retried while interrupted; 0 at
    // the end of the file.
    Result<std::size_t, IoError> read_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Writes every byte, continuing short and interrupted writes.
    Result<void, IoError> write_all(const File& file, std::span<const std::uint8_t> bytes) const;
    // The same with pwrite(2) at the offset; the file's own position stays.
    Result<void, IoError> write_all_at(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) const;
    Result<void, IoError> sync(const File& file) const;
    // fchmod(2), retried while interrupted.
    Result<void, IoError> set_mode(const File& file, mode_t mode) const;
    // An exclusive flock; without waiting, a held lock answers EWOULDBLOCK. Not retried.
    Result<void, IoError> lock_exclusive(const File& file, bool wait) const;
    Result<void, IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists; EINVAL or ENOSYS answered as
    // they come, for the caller to fall back.
    Result<void, IoError> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // A hard link named `to` for the file at `from` (a final symbolic link is not followed).
    Result<void, IoError> hard_link(const std::filesystem::path& from, const std::filesystem::path& to) const;
    Result<void, IoError> remove(const std::filesystem::path& path) const;
    Result<struct stat, IoError> status(const std::filesystem::path& path) const;
    Result<struct stat, IoError> link_status(const std::filesystem::path& path) const;
    // The target stored in a symbolic link, byte for byte.
    Result<std::string, IoError> read_link(const std::filesystem::path& path) const;
    Result<void, IoError> make_dir(const std::filesystem::path& path, mode_t mode) const;
    // The names in a directory, "." and ".." left out, in the order the system gives them.
    Result<std::vector<std::string>, IoError> list_dir(const std::filesystem::path& path) const;
    Result<std::filesystem::path, IoError> current_dir() const;

    // Whether the system turned the no-replace rename down as unknown (ENOSYS) once; remembered
    // for the life of this object, so the fallback is taken at once afterwards.
    bool lacks_rename_noreplace() const { return no_rename_noreplace_.load(std::memory_order_relaxed); }
    void note_lacks_rename_noreplace() const { no_rename_noreplace_.store(true, std::memory_order_relaxed); }

private:
    Result<void, IoError> ask_hook(FileOp op, const std::filesystem::path& path,
                                   const std::filesystem::path* target = nullptr) const;

    FaultHook hook_;
    mutable std::atomic<bool> no_rename_noreplace_{false};
};

// The operations on the real file system, without a hook.
const FileOps& real_file_ops();

// The whole file at the path, read in 64 KiB steps.
Result<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path,
                                                      const FileOps& ops = real_file_ops());
// The same, but a symbolic link as the last component is not followed: it fails with ELOOP.
Result<std::vector<std::uint8_t>, IoError> read_file_no_follow(const std::filesystem::path& path,
                                                                const FileOps& ops = real_file_ops());

}  // namespace tarnwick::system
