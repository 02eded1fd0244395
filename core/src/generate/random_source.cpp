/*
 * Draws random words from the kernel, through getrandom or a device file. next_word() asks fill()
 * for 4 bytes; fill() settles on a source and hands its read call to fill_by(), which loops until
 * the buffer is full. The choice and the device's descriptor are atomics shared by the drawing
 * threads, and the mutex is taken only to open the device. Failures carry their error number as
 * far as fill(), which needs it to decide on the fallback, and leave as text alone.
 */
#include "generate/random_source.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include "util/io_error.hpp"

namespace tarnwick::generate {

namespace {

using kdbxmill::fail;
using kdbxmill::Result;

// A failed read: the system's error number (0 when there is none) and the text shown.
struct Failure {
    int os_code = 0;
    std::string text;
};

// Zero or less means the failed call left no error number, so there is no system text to look up.
Failure os_failure(int err)
{
    if (err <= 0)
        return {0, "errno: did not return a positive value"};
    return {err, kdbxmill::IoError::from_errno(err).text};
}

Failure unexpected_situation()
{
    return {0, "unexpected situation"};
}

// Fills out by repeated calls of read(at, wanted) -> ssize_t with errno semantics: interrupted
// calls are repeated and short reads continued.
template <class Read>
Result<void, Failure> fill_by(std::span<std::uint8_t> out, Read read)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t wanted = out.size() - done;
        // Cleared so that a call failing without setting errno is seen as 0, not as a stale EINTR
        // that would repeat the loop.
        errno = 0;
        const ssize_t n = read(out.data() + done, wanted);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            return fail(os_failure(err));
        }
        // Zero would loop for ever, and a count above wanted would push done past the end of the
        // buffer.
        if (n == 0 || static_cast<std::size_t>(n) > wanted)
            return fail(unexpected_situation());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void, std::string> without_code(Result<void, Failure> filled)
{
    if (!filled)
        return fail(std::move(filled.error().text));
    return {};
}

Result<int, std::string> open_read_only(const char* path)
{
    for (;;) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            return fail(os_failure(errno).text);
    }
}

// Once the blocking pool is readable the kernel's pool is initialised, and /dev/urandom (which
// never blocks) gives numbers as good as getrandom's.
Result<void, std::string> wait_until_readable(const char* path)
{
    const int fd = TRY(open_read_only(path));
    pollfd readiness{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&readiness, 1, -1);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR && errno != EAGAIN) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return fail(os_failure(err).text);
        }
    }
    ::close(fd);
    return {};
}

bool refused_as_unsupported(int os_code)
{
    return os_code == ENOSYS || os_code == EPERM;
}

}  // namespace

const OsRandom::Backend OsRandom::system_backend{
    [](void* buffer, std::size_t length, unsigned flags) { return ::getrandom(buffer, length, flags); },
    "/dev/random", "/dev/urandom"};

OsRandom::~OsRandom()
{
    const int fd = device_.load();
    if (fd >= 0)
        ::close(fd);
}

Result<std::uint32_t, std::string> OsRandom::next_word()
{
    std::uint8_t bytes[4] = {};
    TRY(fill(bytes));
    // The first byte is the lowest: 01 02 00 00 gives 513 on a machine of either byte order.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

Result<void, std::string> OsRandom::fill(std::span<std::uint8_t> out)
{
    // Undecided lasts until a draw succeeds or falls back; after any other failure the next draw
    // tries getrandom again.
    Choice choice = choice_.load(std::memory_order_acquire);
    if (choice == Choice::Undecided && backend_.getrandom == nullptr)
        choice = Choice::Device;
    if (choice != Choice::Device) {
        Result<void, Failure> filled = fill_by(out, [this](std::uint8_t* at, std::size_t wanted) {
            return backend_.getrandom(at, wanted, 0);
        });
        if (filled) {
            if (choice == Choice::Undecided)
                choice_.store(Choice::Getrandom, std::memory_order_release);
            return {};
        }
        // Only the first draw may switch sources; later a refusal is a failure like any other.
        if (choice == Choice::Getrandom || !refused_as_unsupported(filled.error().os_code))
            return without_code(std::move(filled));
    }
    // Stored before the device is opened, so if opening fails later draws retry the device and not
    // getrandom. The device read starts again at the front of out.
    choice_.store(Choice::Device, std::memory_order_release);
    const int fd = TRY(device());
    return without_code(fill_by(out, [fd](std::uint8_t* at, std::size_t wanted) { return ::read(fd, at, wanted); }));
}

// Opens the device on first use and keeps the descriptor for later draws. It is published only
// after both steps succeed, so a failure leaves -1 and the next call tries again.
Result<int, std::string> OsRandom::device()
{
    int fd = device_.load(std::memory_order_acquire);
    if (fd >= 0)
        return fd;
    const std::lock_guard lock(device_opening_);
    // Looked at again under the lock: another thread may have opened the device while this one
    // waited.
    fd = device_.load(std::memory_order_acquire);
    if (fd >= 0)
        return fd;
    TRY(wait_until_readable(backend_.readiness_path));
    fd = TRY(open_read_only(backend_.device_path));
    device_.store(fd, std::memory_order_release);
    return fd;
}

OsRandom& os_random()
{
    static OsRandom source(OsRandom::system_backend);
    return source;
}

}  // namespace tarnwick::generate
