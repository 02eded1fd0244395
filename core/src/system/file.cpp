/*
 * Transfers and closes descriptors, leaving -1 behind each time, so a moved-from or already closed
 * File closes nothing again.
 */
#include "system/file.hpp"

#include <unistd.h>

namespace tarnwick::system {

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void File::close()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

}  // namespace tarnwick::system
