/*
 * Fills a caller's span with bytes from the kernel, looping until it is full or an error text can
 * be returned. os_random_fill passes the real system calls to fill_with, which turns to the
 * fallback device for the part still missing once getrandom reports ENOSYS. After a failure the
 * span may be partly written, so its contents count only on success.
 */
#include "util/random.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "util/os_error.hpp"

namespace kdbxmill {

namespace {

// The failure of a call that reported an error: its error number's text, or the internal failure
// when the number is missing.
std::string last_error_text()
{
    // Read before anything else, as building a string could change errno.
    const int err = errno;
    return err > 0 ? os_error_text(err) : std::string("errno: did not return a positive value");
}

// A call that reported more bytes than were asked for (or a device that ended).
const char* const unexpected_situation = "unexpected situation";

Result<void, std::string> fill_from_file(std::span<std::uint8_t> out, const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(last_error_text());
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means the device ended; taken as success, it would repeat forever.
        if (n <= 0 || static_cast<std::size_t>(n) > out.size() - done) {
            // The text is made before close, which may overwrite errno.
            std::string text = n < 0 ? last_error_text() : unexpected_situation;
            ::close(fd);
            return fail(std::move(text));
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
            // Keeps done within the span, so the unsigned subtraction for the next request cannot
            // wrap.
            if (static_cast<std::size_t>(n) > out.size() - done)
                return fail(unexpected_situation);
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Bytes already obtained stay; only the rest comes from the file.
        if (errno == ENOSYS)
            return fill_from_file(out.subspan(done), backend.fallback_path);
        return fail(last_error_text());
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
