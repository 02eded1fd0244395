#pragma once
// The file-system watcher: inotify on one folder (its entries, not its subfolders), with a thread
// of its own that hands every event to a handler. Dropping the watcher stops the thread without
// waiting for it: a handler blocked on a full channel must not hold up whoever drops the watcher.
// The thread then drops the handler, which closes whatever the handler held.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::system {

enum class FsEventKind : std::uint8_t {
    AccessOpen,
    AccessCloseWrite,
    AccessCloseNoWrite,
    Created,
    ModifiedData,
    ModifiedMetadata,
    ModifiedNameFrom,  // renamed away: the old name
    ModifiedNameTo,    // renamed here: the new name
    Removed,
    Unknown,
};

struct FsEvent {
    FsEventKind kind = FsEventKind::Unknown;
    // The entry the event is about (the folder itself for its own removal), or none when the
    // kernel lost events (its queue overflowed).
    std::vector<std::filesystem::path> paths;
};

using FsEventHandler = std::function<void(kdbxmill::Result<FsEvent, kdbxmill::IoError>)>;

class FileWatcher {
public:
    // Starts watching `directory`. The handler runs on the watcher's thread, one event at a time;
    // a read failure reaches it as an error, after which the watcher stops. The watcher also stops
    // when the folder itself is removed or moved away.
    static kdbxmill::Result<FileWatcher, kdbxmill::IoError> watch_directory(const std::filesystem::path& directory,
                                                                            FsEventHandler handler);

    FileWatcher(FileWatcher&&) noexcept;
    FileWatcher& operator=(FileWatcher&&) noexcept;
    ~FileWatcher();

    struct Shared;

private:
    explicit FileWatcher(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::system
