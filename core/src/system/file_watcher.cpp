/*
 * Runs a detached thread for each watch that sleeps in poll on an inotify descriptor and an
 * eventfd, turns the kernel's records into FsEvents and passes them to the handler. The state
 * behind it is owned jointly by the FileWatcher and the thread, so the descriptors are closed only
 * when both have let go. To stop, the flag is set first and the eventfd written second: the flag
 * ends a batch being delivered, the write wakes a sleeping thread.
 */
#include "system/file_watcher.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarnwick::system {

namespace {

// Reads of files in the folder (IN_ACCESS) are left out: nothing counts them, and they would wake
// the thread for every read the program itself makes.
constexpr std::uint32_t watched_events = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_MODIFY |
                                         IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF |
                                         IN_MOVE_SELF;

struct KindOfMask {
    std::uint32_t mask;
    FsEventKind kind;
};

// The last two are reported by the kernel without being asked for, so they are missing from
// watched_events.
constexpr std::array<KindOfMask, 13> kinds_of_masks{{
    {IN_OPEN, FsEventKind::AccessOpen},
    {IN_CLOSE_WRITE, FsEventKind::AccessCloseWrite},
    {IN_CLOSE_NOWRITE, FsEventKind::AccessCloseNoWrite},
    {IN_CREATE, FsEventKind::Created},
    {IN_MODIFY, FsEventKind::ModifiedData},
    {IN_ATTRIB, FsEventKind::ModifiedMetadata},
    {IN_MOVED_FROM, FsEventKind::ModifiedNameFrom},
    {IN_MOVED_TO, FsEventKind::ModifiedNameTo},
    {IN_DELETE, FsEventKind::Removed},
    {IN_DELETE_SELF, FsEventKind::Removed},
    {IN_MOVE_SELF, FsEventKind::ModifiedNameFrom},
    {IN_UNMOUNT, FsEventKind::Removed},
    {IN_Q_OVERFLOW, FsEventKind::Unknown},
}};

// The first matching row wins and extra bits are passed over: IN_CREATE | IN_ISDIR gives Created.
FsEventKind kind_of(std::uint32_t mask)
{
    for (const auto& entry : kinds_of_masks)
        if (mask & entry.mask)
            return entry.kind;
    return FsEventKind::Unknown;
}

}  // namespace

struct FileWatcher::Shared {
    Shared(std::filesystem::path watched, int inotify, int stop, FsEventHandler on_event)
        : directory(std::move(watched)), inotify_fd(inotify), stop_fd(stop), handler(std::move(on_event))
    {
    }
    ~Shared()
    {
        ::close(inotify_fd);
        ::close(stop_fd);
    }

    void run();
    // Hands on the events in one read; false once the watch is gone.
    bool deliver(const char* bytes, std::size_t length);
    void fail(int errnum);

    const std::filesystem::path directory;
    const int inotify_fd;
    const int stop_fd;
    std::atomic<bool> stopping = false;
    FsEventHandler handler;  // used and dropped by the watcher's thread only
};

void FileWatcher::Shared::fail(int errnum) { handler(kdbxmill::fail(kdbxmill::IoError::from_errno(errnum))); }

bool FileWatcher::Shared::deliver(const char* bytes, std::size_t length)
{
    std::size_t offset = 0;
    // The flag is checked before each record, so after a stop no further event of this batch is
    // begun.
    while (offset + sizeof(inotify_event) <= length && !stopping) {
        inotify_event header;
        std::memcpy(&header, bytes + offset, sizeof header);
        const char* name = bytes + offset + sizeof header;
        // The name is padded with nulls up to header.len, which is why strnlen is used below. For
        // "a.txt" with a len of 16, the offset moves on by 16 + 16 = 32 while the name is 5
        // characters long.
        offset += sizeof header + header.len;
        // The kernel sends this after removing the watch, for example once the folder's own
        // deletion has been reported.
        if (header.mask & IN_IGNORED)
            return false;
        FsEvent event{kind_of(header.mask), {}};
        // A record without a name is about the folder itself, except for an overflow, which
        // concerns no path.
        if (header.len > 0)
            event.paths.push_back(directory / std::string(name, ::strnlen(name, header.len)));
        else if (!(header.mask & IN_Q_OVERFLOW))
            event.paths.push_back(directory);
        handler(std::move(event));
        // The paths below a moved folder would name places that no longer hold its files.
        if (header.mask & IN_MOVE_SELF)
            return false;
    }
    return true;
}

void FileWatcher::Shared::run()
{
    // Aligned as the kernel's records are, and large enough for any one of them.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    std::array<pollfd, 2> fds{{{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
    while (!stopping) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            break;
        }
        // Checked before reading, so events that arrive together with a stop stay undelivered.
        if (stopping || fds[1].revents)
            break;
        const ssize_t length = ::read(inotify_fd, buffer.data(), buffer.size());
        if (length < 0) {
            // The descriptor is non-blocking, so a read that finds nothing goes back to poll.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(errno);
            break;
        }
        if (!deliver(buffer.data(), static_cast<std::size_t>(length)))
            break;
    }
    // Dropped here because the FileWatcher may keep the shared state alive long after this loop
    // has ended.
    handler = nullptr;
}

kdbxmill::Result<FileWatcher, kdbxmill::IoError> FileWatcher::watch_directory(const std::filesystem::path& directory,
                                                                              FsEventHandler handler)
{
    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    const int stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd < 0) {
        // Saved first, since close may change errno.
        const int errnum = errno;
        ::close(inotify_fd);
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errnum));
    }
    // From here on the shared state owns both descriptors, so the failure paths below need not
    // close them.
    auto shared = std::make_shared<Shared>(directory, inotify_fd, stop_fd, std::move(handler));
    // IN_ONLYDIR makes a path that is not a directory fail with ENOTDIR.
    if (::inotify_add_watch(inotify_fd, directory.c_str(), watched_events | IN_ONLYDIR) < 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    try {
        // The lambda's own copy of the pointer keeps the state alive after the FileWatcher is
        // gone.
        std::thread([shared] { shared->run(); }).detach();
    } catch (const std::system_error& error) {
        return kdbxmill::fail(kdbxmill::IoError::from_errno(error.code().value()));
    }
    return FileWatcher(std::move(shared));
}

FileWatcher::FileWatcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
FileWatcher::FileWatcher(FileWatcher&&) noexcept = default;

FileWatcher& FileWatcher::operator=(FileWatcher&& other) noexcept
{
    // The watch held until now passes to `other` and runs on until that object is destroyed.
    std::swap(shared_, other.shared_);
    return *this;
}

FileWatcher::~FileWatcher()
{
    // A moved-from watcher has nothing to stop.
    if (!shared_)
        return;
    shared_->stopping = true;
    // An eventfd takes writes of eight bytes.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(shared_->stop_fd, &one, sizeof one);
}

}  // namespace tarnwick::system
