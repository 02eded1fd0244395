#include "util/random.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include "util/os_error.hpp"

namespace kdbxmill {

namespace {

Result<void, std::string> fill_from_file(std::span<std::uint8_t> out, const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(fmt::format("cannot open {}: {}", path, os_error_text(errno)));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            ::close(fd);
            if (err == 0)
                return fail(fmt::format("cannot read {}: unexpected end of file", path));
            return fail(fmt::format("cannot read {}: {}", path, os_error_text(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

namespace random_testing {

Result<void, std::string> fill_with(std::span<std::uint8_t> out, const Backend& backend)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = backend.getrandom(out.data() + done, out.size() - done, 0);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == ENOSYS)
            return fill_from_file(out.subspan(done), backend.fallback_path);
        return fail(fmt::format("the system random source failed: {}", os_error_text(errno)));
    }
    return {};
}

}  // namespace random_testing

Result<void, std::string> os_random_fill(std::span<std::uint8_t> out)
{
    static constexpr random_testing::Backend system{
        [](void* buffer, std::size_t length, unsigned flags) { return ::getrandom(buffer, length, flags); },
        "/dev/urandom"};
    return random_testing::fill_with(out, system);
}

}  // namespace kdbxmill
