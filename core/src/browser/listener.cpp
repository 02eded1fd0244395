/*
 * Accepts browser clients on a Unix socket and serves each in its own coroutine.
 * run_browser_listener spawns serve_browser_connection, which takes whole frames from its buffer
 * and waits for bytes or a vault event only when none is left. A request goes to handle_watching,
 * and its reply is written before the next frame is taken. ConnectionRead is filled both by the
 * waiting loop and during a request, so bytes read ahead are served afterwards. Since one
 * coroutine does all the writing to a client, a push cannot land inside a reply.
 */
#include "browser/listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "browser/frame.hpp"
#include "browser/protocol_json.hpp"
#include "browser/request.hpp"
#include "browser/socket_folder.hpp"
#include "runtime/select.hpp"
#include "system/unix_socket.hpp"

namespace tarnwick::browser {
namespace {

using ServicePtr = std::shared_ptr<const BrowserService>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t read_chunk = 65536;

enum class ReadOutcome { Some, Nothing, Ended };

// What the socket holds now, appended to the buffer; Ended at the end of the stream or an error.
ReadOutcome read_some(int fd, Bytes& buffer)
{
    // The buffer grows by a full chunk so recv can write in place, then shrinks to what arrived;
    // after an error it is back at its old size.
    const std::size_t before = buffer.size();
    buffer.resize(before + read_chunk);
    ssize_t n;
    do
        n = ::recv(fd, buffer.data() + before, read_chunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    buffer.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0)
        return ReadOutcome::Some;
    // A recv of 0 is the end of the stream and must not count as Nothing, or the callers would
    // keep waiting on a closed socket.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadOutcome::Nothing : ReadOutcome::Ended;
}

// Takes the bytes by value, so they live in the coroutine while it is suspended. False means that
// the client can no longer be written to.
runtime::Task<bool> write_all(runtime::DescriptorSource& descriptors, int fd, Bytes bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Without MSG_NOSIGNAL a client that has gone would raise SIGPIPE, which by default ends
        // the process; MSG_DONTWAIT keeps a full socket from blocking the thread.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A send may take only part of the bytes; the next pass goes on from here.
            at += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            co_await runtime::writable(descriptors, fd);
        } else if (!(n < 0 && errno == EINTR)) {
            // An interrupted send is tried again by the loop; any other failure, or a result of 0,
            // gives up.
            co_return false;
        }
    }
    co_return true;
}

Bytes frame_of_json(const Json& value)
{
    const kdbxmill::SecretBytes text = write_json(value);
    return frame_of(text.span());
}

// What the connection knows between two steps of its loop.
struct ConnectionRead {
    Bytes buffer;
    bool ended = false;  // the client's end of the stream, or a read error: no more reading
};

// The request's reply frame, handled on the blocking pool while the socket is read ahead; none
// when the job failed. The client leaving meanwhile, or sending more than a whole frame's worth,
// raises the connection's cancel flag and stops the reading.
runtime::Task<std::optional<Bytes>> handle_watching(const ServicePtr& service, int fd, Json request,
                                                    const std::shared_ptr<BrowserConnection>& connection,
                                                    ConnectionRead& read)
{
    // The job owns the request and shares the host and the connection, so nothing it uses depends
    // on this coroutine's frame.
    auto job = service->runtime->spawn_blocking(
        [host = service->host, connection, request = std::move(request)] {
            return frame_of_json(handle_browser_message(request, *connection, *host));
        });
    // A client that had already closed its sending side still gets its request handled; only the
    // reading is left out.
    bool reading = !read.ended;
    for (;;) {
        std::optional<runtime::DescriptorReadyEvent> readable;
        // An ended stream stays readable, so waiting on it again would wake this loop at once,
        // over and over, until the job is done.
        if (reading)
            readable = runtime::readable(service->runtime->descriptors(), fd);
        auto fired = co_await runtime::select_in_order(job.joined(), std::move(readable));
        if (fired.index() == 0) {
            auto reply = std::move(std::get<0>(fired));
            if (!reply)
                co_return std::nullopt;
            co_return std::move(*reply);
        }
        const ReadOutcome outcome = read_some(fd, read.buffer);
        read.ended = outcome == ReadOutcome::Ended;
        // The limit is 1048580 bytes, the largest body and its length field. Passing it stops the
        // reading for the rest of this job but keeps what was read; the loop then waits for the
        // job alone.
        if (read.ended || read.buffer.size() > max_frame_size) {
            connection->cancelled()->exchange(true);
            reading = false;
        }
    }
}

Bytes push_of(vault::VaultEvent event)
{
    return frame_of(event == vault::VaultEvent::Locked ? std::string_view(R"({"action":"database-locked"})")
                                                      : std::string_view(R"({"action":"database-unlocked"})"));
}

}  // namespace

runtime::Task<void> serve_browser_connection(system::File stream, ServicePtr service,
                                             runtime::BroadcastReceiver<vault::VaultEvent> events)
{
    const int fd = stream.fd();
    const auto credentials = system::peer_credentials(fd);
    // Runs before a single byte is read; credentials that cannot be had count like those of a
    // foreign user.
    if (!credentials || credentials->uid != ::getuid())
        co_return;
    runtime::DescriptorSource& descriptors = service->runtime->descriptors();
    auto connection = std::make_shared<BrowserConnection>();
    ConnectionRead read;
    read.buffer.reserve(8192);
    runtime::FairChoice fair = runtime::FairChoice::from_system();
    bool listening = true;  // to the events: false once their channel closed
    for (;;) {
        // The buffer comes before the socket: a frame already read ahead would not make the
        // descriptor readable again, and waiting first could leave it unanswered.
        auto frame = take_frame(read.buffer);
        if (!frame)
            co_return;
        if (!*frame) {
            // Looked at only once no whole frame is left, so requests sent just before the client
            // closed are still answered; a partial frame at the end is dropped.
            if (read.ended)
                co_return;
            std::optional<runtime::BroadcastRecvEvent<vault::VaultEvent>> next_event;
            // Once the channel has closed, the event side stays empty, since a closed channel
            // would have nothing more to deliver.
            if (listening)
                next_event = events.recv();
            auto fired =
                co_await runtime::select(fair, runtime::readable(descriptors, fd), std::move(next_event));
            if (fired.index() == 0) {
                read.ended = read_some(fd, read.buffer) == ReadOutcome::Ended;
                continue;
            }
            const auto event = std::move(std::get<1>(fired));
            if (!event) {
                // Errors other than Closed keep the subscription; the loop goes on without a push.
                listening = event.error().kind != runtime::BroadcastError::Kind::Closed;
                continue;
            }
            if (!co_await write_all(descriptors, fd, push_of(*event)))
                co_return;
            continue;
        }
        // The view points into frame, which lives until the end of this pass.
        const std::string_view body(reinterpret_cast<const char*>((*frame)->data()), (*frame)->size());
        std::optional<Json> request = read_json(body);
        if (!request)
            co_return;
        std::optional<Bytes> reply = co_await handle_watching(service, fd, std::move(*request), connection, read);
        // A failed job has no reply to send, so the connection is closed rather than leaving the
        // client waiting for one.
        if (!reply || !co_await write_all(descriptors, fd, std::move(*reply)))
            co_return;
    }
}

namespace {

// The order matters: the folder is made and checked before the socket appears in it, and chmod has
// to follow the bind, which creates the socket file.
kdbxmill::Result<system::File, kdbxmill::IoError> open_browser_socket(const std::filesystem::path& socket)
{
    TRY(system::prepare_socket_dir(socket));
    TRY(check_socket_folder(socket));
    system::File listener = TRY(system::bind_unix_listener(socket));
    if (::chmod(socket.c_str(), 0600) != 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    return listener;
}

}  // namespace

// The subscription is made in the spawning call, not inside the new task, so an event sent before
// that task first runs is not missed.
runtime::Task<void> run_browser_listener(std::filesystem::path socket, ServicePtr service,
                                         runtime::BroadcastSender<vault::VaultEvent> events)
{
    auto opened = open_browser_socket(socket);
    if (!opened) {
        service->warnings->warn("the browser's socket: " + opened.error().text);
        co_return;
    }
    const system::File listener = std::move(*opened);
    runtime::Runtime& runtime = *service->runtime;
    for (;;) {
        auto accepted = system::accept_connection(listener);
        if (!accepted) {
            service->warnings->warn("the browser's socket: " + accepted.error().text);
            // The pause keeps a lasting error, such as no descriptors left, from becoming a busy
            // loop; it holds the warnings to about ten a second.
            co_await runtime::sleep_for(runtime.timers(), std::chrono::milliseconds(100));
            continue;
        }
        // No client is pending: accept is tried first and the wait comes after, so clients that
        // queued up together are all taken before the task sleeps.
        if (!*accepted) {
            co_await runtime::readable(runtime.descriptors(), listener.fd());
            continue;
        }
        (void)runtime.spawn(serve_browser_connection(std::move(**accepted), service, events.subscribe()));
    }
}

}  // namespace tarnwick::browser
