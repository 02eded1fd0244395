/*
 * Wraps file system calls so that each method asks the fault hook first and turns a failed call
 * into an IoError. The hook is asked once per method call, not once per system call: the later
 * rounds of a write loop or a retry after an interruption do not ask again. Reading a whole file
 * is built on the open and read methods of the FileOps it is given, so a hook is asked about its
 * open and about each step.
 */
#include "system/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick::system {

namespace {

// Must run straight after the failed call, before anything else can change errno.
IoError last_error() { return IoError::from_errno(errno); }

// Runs a system call that answers -1 on failure, again while it is interrupted.
template <class Call>
auto retry_interrupted(Call&& call)
{
    for (;;) {
        auto result = call();
        // errno says something only when the result is -1; after a success it may still hold an
        // old EINTR.
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// For calls whose result carries nothing but success or failure; anything other than -1 counts as
// success.
Result<void, IoError> checked(int result)
{
    if (result == -1)
        return kdbxmill::fail(last_error());
    return {};
}

}  // namespace

Result<void, IoError> FileOps::ask_hook(FileOp op, const std::filesystem::path& path,
                                        const std::filesystem::path* target) const
{
    if (!hook_)
        return {};
    // The hook's number takes the place of errno: if it answers ENOSPC, the caller's TRY returns
    // that error and the system call is not made.
    if (const std::optional<int> errnum = hook_(FileCall{op, path, target}))
        return kdbxmill::fail(IoError::from_errno(*errnum));
    return {};
}

Result<File, IoError> FileOps::open(const std::filesystem::path& path, int flags, mode_t mode) const
{
    TRY(ask_hook(FileOp::Open, path));
    // O_CLOEXEC is set in the open itself, so no other thread can start a program in between and
    // leak the descriptor into it. The mode counts only when the flags create a file.
    const int fd = retry_interrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd == -1)
        return kdbxmill::fail(last_error());
    return File(fd, path);
}

Result<std::size_t, IoError> FileOps::read(const File& file, std::span<std::uint8_t> out) const
{
    TRY(ask_hook(FileOp::Read, file.path()));
    const ssize_t n = retry_interrupted([&] { return ::read(file.fd(), out.data(), out.size()); });
    if (n == -1)
        return kdbxmill::fail(last_error());
    // -1 was handled above, so the cast cannot turn an error into a huge size.
    return static_cast<std::size_t>(n);
}

Result<std::size_t, IoError> FileOps::read_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> out) const
{
    TRY(ask_hook(FileOp::Read, file.path()));
    const ssize_t n = retry_interrupted(
        [&] { return ::pread(file.fd(), out.data(), out.size(), static_cast<off_t>(offset)); });
    if (n == -1)
        return kdbxmill::fail(last_error());
    return static_cast<std::size_t>(n);
}

namespace {

// `write_some(bytes, done)` writes from the start of `bytes`, `done` bytes into the whole.
template <class WriteSome>
Result<void, IoError> write_every_byte(std::span<const std::uint8_t> bytes, WriteSome&& write_some)
{
    // With 10 bytes of which the first write takes 4, done becomes 4 and the next round offers the
    // remaining 6. An empty span succeeds without any system call. On an error the bytes already
    // written stay in the file.
    for (std::size_t done = 0; done < bytes.size();) {
        const std::span<const std::uint8_t> rest = bytes.subspan(done);
        const ssize_t n = retry_interrupted([&] { return write_some(rest, done); });
        if (n == -1)
            return kdbxmill::fail(last_error());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<void, IoError> FileOps::write_all(const File& file, std::span<const std::uint8_t> bytes) const
{
    TRY(ask_hook(FileOp::Write, file.path()));
    // The count of bytes done is ignored because write moves the file's own position forward.
    return write_every_byte(bytes, [&](std::span<const std::uint8_t> rest, std::size_t) {
        return ::write(file.fd(), rest.data(), rest.size());
    });
}

Result<void, IoError> FileOps::write_all_at(const File& file, std::uint64_t offset,
                                            std::span<const std::uint8_t> bytes) const
{
    TRY(ask_hook(FileOp::Write, file.path()));
    return write_every_byte(bytes, [&](std::span<const std::uint8_t> rest, std::size_t done) {
        // pwrite leaves the position alone, so each round works out its place: offset 100 with 4
        // bytes done continues at 104.
        return ::pwrite(file.fd(), rest.data(), rest.size(), static_cast<off_t>(offset + done));
    });
}

Result<void, IoError> FileOps::sync(const File& file) const
{
    TRY(ask_hook(FileOp::Sync, file.path()));
    return checked(retry_interrupted([&] { return ::fsync(file.fd()); }));
}

Result<void, IoError> FileOps::set_mode(const File& file, mode_t mode) const
{
    TRY(ask_hook(FileOp::SetMode, file.path()));
    return checked(retry_interrupted([&] { return ::fchmod(file.fd(), mode); }));
}

Result<void, IoError> FileOps::lock_exclusive(const File& file, bool wait) const
{
    TRY(ask_hook(FileOp::Lock, file.path()));
    // Since this is not retried, a signal during a waiting lock can reach the caller as EINTR.
    return checked(::flock(file.fd(), wait ? LOCK_EX : LOCK_EX | LOCK_NB));
}

Result<void, IoError> FileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) const
{
    TRY(ask_hook(FileOp::Rename, from, &to));
    // An existing file at `to` is replaced in one step; both paths must be on the same file
    // system, or the call fails with EXDEV.
    return checked(::rename(from.c_str(), to.c_str()));
}

Result<void, IoError> FileOps::rename_noreplace(const std::filesystem::path& from,
                                                const std::filesystem::path& to) const
{
    TRY(ask_hook(FileOp::RenameNoReplace, from, &to));
    // Called by number, so no C library wrapper is needed. The result is 0 or -1, which the
    // narrowing to int keeps.
    return checked(static_cast<int>(
        ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)));
}

Result<void, IoError> FileOps::hard_link(const std::filesystem::path& from, const std::filesystem::path& to) const
{
    TRY(ask_hook(FileOp::HardLink, from, &to));
    return checked(::link(from.c_str(), to.c_str()));
}

Result<void, IoError> FileOps::remove(const std::filesystem::path& path) const
{
    TRY(ask_hook(FileOp::Remove, path));
    // Removes the name only: a symbolic link goes, its target stays, and a directory is refused.
    return checked(::unlink(path.c_str()));
}

Result<struct stat, IoError> FileOps::status(const std::filesystem::path& path) const
{
    TRY(ask_hook(FileOp::Status, path));
    struct stat info {};
    TRY(checked(::stat(path.c_str(), &info)));
    return info;
}

Result<struct stat, IoError> FileOps::link_status(const std::filesystem::path& path) const
{
    TRY(ask_hook(FileOp::LinkStatus, path));
    struct stat info {};
    TRY(checked(::lstat(path.c_str(), &info)));
    return info;
}

Result<std::string, IoError> FileOps::read_link(const std::filesystem::path& path) const
{
    TRY(ask_hook(FileOp::ReadLink, path));
    // readlink adds no terminating null and does not report a cut, so only a result shorter than
    // the buffer is known to be whole. A target of exactly 256 bytes fills the first buffer and is
    // read again with 512.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n == -1)
            return kdbxmill::fail(last_error());
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);  // the target may have been cut off: ask again
    }
}

Result<void, IoError> FileOps::make_dir(const std::filesystem::path& path, mode_t mode) const
{
    TRY(ask_hook(FileOp::MakeDir, path));
    // The process's umask still takes bits away from the mode.
    return checked(::mkdir(path.c_str(), mode));
}

Result<std::vector<std::string>, IoError> FileOps::list_dir(const std::filesystem::path& path) const
{
    TRY(ask_hook(FileOp::ListDir, path));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return kdbxmill::fail(last_error());
    std::vector<std::string> names;
    for (;;) {
        // readdir answers null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before every call is what tells the two apart; a value left by earlier work
        // would look like a failure.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0)
                return kdbxmill::fail(last_error());
            return names;
        }
        const std::string_view name = item->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

Result<std::filesystem::path, IoError> FileOps::current_dir() const
{
    // A FileCall holds a reference to a path, and this operation has none to name, so a default
    // one is passed.
    static const std::filesystem::path none;
    TRY(ask_hook(FileOp::CurrentDir, none));
    // Given no buffer, getcwd allocates one of the needed size with malloc, hence free as the
    // deleter.
    const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), ::free);
    if (!cwd)
        return kdbxmill::fail(last_error());
    return std::filesystem::path(cwd.get());
}

const FileOps& real_file_ops()
{
    // Shared by the whole process, and so is its note that the no-replace rename is unknown to the
    // system.
    static const FileOps ops;
    return ops;
}

namespace {

Result<std::vector<std::uint8_t>, IoError> read_whole(const std::filesystem::path& path, const FileOps& ops,
                                                       int flags)
{
    const File file = TRY(ops.open(path, O_RDONLY | flags));
    std::vector<std::uint8_t> bytes;
    // The size is only a hint for reserving memory: if fstat fails or reports 0, the loop below
    // still reads to the end.
    struct stat info {};
    constexpr std::size_t step = 64 * 1024;
    // Room for the whole file and the read that finds its end, so the buffer never moves.
    if (::fstat(file.fd(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size) + step);
    // Each round adds a full step, reads into it and cuts the buffer back to what arrived. Only a
    // read of 0 ends the loop, so short reads and a file that grows meanwhile are covered. For
    // 100,000 bytes, full reads bring 65,536 and 34,464, then 0; the last round needs 165,536
    // bytes, just what was reserved.
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(have + step);
        const std::size_t n = TRY(ops.read(file, std::span(bytes).subspan(have, step)));
        bytes.resize(have + n);
        if (n == 0)
            return bytes;
    }
}

}  // namespace

Result<std::vector<std::uint8_t>, IoError> read_file(const std::filesystem::path& path, const FileOps& ops)
{
    return read_whole(path, ops, 0);
}

Result<std::vector<std::uint8_t>, IoError> read_file_no_follow(const std::filesystem::path& path, const FileOps& ops)
{
    return read_whole(path, ops, O_NOFOLLOW);
}

}  // namespace tarnwick::system
