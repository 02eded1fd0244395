/*
 * Answers libzip's source commands from an ArchiveSourceState. Opening and seeking set the state's
 * offset, reading advances it, and the file's size is the one the caller stored beforehand.
 * Failures of reading and seeking are recorded in the state's error, which libzip then fetches
 * with ZIP_SOURCE_ERROR.
 */
#include "import/archive/archive_source.hpp"

#include <unistd.h>

#include <cerrno>

namespace tarnwick::imports {
namespace {

zip_int64_t read_at(ArchiveSourceState& state, void* data, zip_uint64_t length)
{
    for (;;) {
        // pread takes the position from the state and leaves the descriptor's own alone. A short
        // read is passed on as it is, with 0 at the end of the file.
        const ssize_t got = ::pread(state.fd, data, length, static_cast<off_t>(state.offset));
        if (got >= 0) {
            state.offset += static_cast<std::uint64_t>(got);
            return got;
        }
        if (errno != EINTR) {
            zip_error_set(&state.error, ZIP_ER_READ, errno);
            return -1;
        }
    }
}

zip_int64_t stat_of(const ArchiveSourceState& state, void* data, zip_uint64_t length)
{
    if (length < sizeof(zip_stat_t))
        return -1;
    auto* stat = static_cast<zip_stat_t*>(data);
    zip_stat_init(stat);
    stat->size = state.size;
    stat->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

}  // namespace

zip_int64_t archive_source_callback(void* opaque, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto& state = *static_cast<ArchiveSourceState*>(opaque);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        state.offset = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read_at(state, data, length);
    case ZIP_SOURCE_CLOSE:
    // Nothing is released here: the descriptor and the state belong to whoever created the source.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT:
        return stat_of(state, data, length);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&state.error, data, length);
    case ZIP_SOURCE_SEEK: {
        // Relative to the start, the current offset or the end: 22 bytes back from the end of a
        // 1000-byte file gives 978. A target outside the file is refused and the offset stays.
        const zip_int64_t offset = zip_source_seek_compute_offset(state.offset, state.size, data, length, &state.error);
        if (offset < 0)
            return -1;
        state.offset = static_cast<std::uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(state.offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
    case ZIP_SOURCE_SUPPORTS:
        // libzip goes by this list, which -1 ends; a command handled above has to be named here
        // too.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        zip_error_set(&state.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace tarnwick::imports
