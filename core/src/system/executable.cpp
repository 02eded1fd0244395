#include "system/executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/io_error.hpp"

namespace tarnwick::system {

kdbxmill::Result<std::filesystem::path, std::string> current_executable_path()
{
    // readlink does not say whether it cut the target short: grow until it fits with room over.
    for (std::size_t size = 256;; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return kdbxmill::fail(kdbxmill::IoError::from_errno(errno).message());
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace tarnwick::system
