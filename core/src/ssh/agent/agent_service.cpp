#include "ssh/agent/agent_service.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/select.hpp"
#include "ssh/agent/agent_handler.hpp"
#include "ssh/agent/socket_io.hpp"
#include "system/unix_socket.hpp"

namespace tarnwick::ssh {

namespace {

using ServicePtr = std::shared_ptr<const AgentService>;

// A connection that ends while its request is handled (the listener aborted) withdraws the
// request's prompt.
struct CancelOnExit {
    CancelFlag flag;
    ~CancelOnExit() { flag->store(true); }
};

// A place among the connections waiting for an unlock, given back however the wait ends.
class WaiterSlot {
public:
    explicit WaiterSlot(std::atomic<int>& waiters) : waiters_(waiters)
    {
        int now = waiters_.load();
        do {
            if (now >= max_unlock_waiters)
                return;
        } while (!waiters_.compare_exchange_weak(now, now + 1));
        taken_ = true;
    }
    ~WaiterSlot()
    {
        if (taken_)
            waiters_.fetch_sub(1);
    }
    bool taken() const { return taken_; }

private:
    std::atomic<int>& waiters_;
    bool taken_ = false;
};

// Registered before the vault is asked again, so an unlock in between is not missed.
runtime::Task<void> wait_for_unlock(const AgentService& service)
{
    service.host->show_window();
    UnlockReceiver unlocks = service.host->unlock_notify();
    const WaiterSlot slot(*service.unlock_waiters);
    if (!slot.taken() || service.host->vault_open())
        co_return;
    runtime::TimerSource& timers = service.runtime->timers();
    co_await runtime::timeout_at(timers, timers.now() + service.unlock_wait, unlocks.recv());
}

// The next message's body; none when the connection is to end (end of stream, a read error, a
// length of 0 or over the limit).
runtime::Task<std::optional<Bytes>> read_message(runtime::DescriptorSource& descriptors, int fd)
{
    std::uint8_t header[4];
    const bool headed = co_await read_exact(descriptors, fd, header);
    if (!headed)
        co_return std::nullopt;
    const std::uint32_t length = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                                 std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]);
    if (length == 0 || length > max_agent_message)
        co_return std::nullopt;
    Bytes body(length);
    const bool read = co_await read_exact(descriptors, fd, body);
    if (!read)
        co_return std::nullopt;
    co_return body;
}

// Anything from the client while its request is handled (a byte, its end, an error) ends the
// connection; only a read that would block lets the wait go on.
bool client_spoke(int fd)
{
    std::uint8_t byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// The handler's answer, or none when the client spoke meanwhile (the handler is then cancelled
// and waited for, its answer dropped).
runtime::Task<std::optional<AgentAnswer>> handle_watching(const ServicePtr& service, int fd, SshRequest request,
                                                           std::shared_ptr<const Peer> peer,
                                                           const AgentConnection& connection)
{
    auto job = service->runtime->spawn_blocking([service, request = std::move(request), peer, copy = connection]() mutable {
        return handle_agent_request(request, *peer, std::move(copy), *service->host, *service->approvals);
    });
    for (;;) {
        auto fired = co_await runtime::select_in_order(job.joined(), runtime::readable(service->runtime->descriptors(), fd));
        if (fired.index() == 0) {
            auto result = std::move(std::get<0>(fired));
            if (result)
                co_return std::move(*result);
            AgentConnection kept = connection;
            kept.signing_refused = true;
            co_return AgentAnswer{agent_failure(), std::move(kept)};
        }
        if (client_spoke(fd)) {
            connection.cancel->store(true);
            co_await job.joined();
            co_return std::nullopt;
        }
    }
}

Bytes framed(const Bytes& body)
{
    Bytes frame;
    frame.reserve(body.size() + 4);
    put_u32(frame, static_cast<std::uint32_t>(body.size()));
    put_bytes(frame, body);
    return frame;
}

}  // namespace

runtime::Task<void> ssh_connection(system::File stream, ServicePtr service)
{
    const int fd = stream.fd();
    const auto credentials = system::peer_credentials(fd);
    if (!credentials || credentials->uid != ::getuid())
        co_return;
    // The client is described from /proc as it connects, while its first request is read: only a
    // signature needs the description, so a listing of the keys does not wait for it.
    auto describing = service->runtime->spawn_blocking(
        [pid = std::optional<std::int32_t>(credentials->pid), proc = service->proc] { return build_peer(pid, proc); });
    std::shared_ptr<const Peer> peer;
    AgentConnection connection;
    const CancelOnExit withdraw{connection.cancel};
    runtime::DescriptorSource& descriptors = service->runtime->descriptors();
    for (;;) {
        std::optional<Bytes> body = co_await read_message(descriptors, fd);
        if (!body)
            co_return;
        std::optional<SshRequest> request = decode_agent_request(*body);
        if (!request)
            co_return;
        const bool identities = std::holds_alternative<SshRequest::RequestIdentities>(request->value);
        if (identities && !service->host->vault_open())
            co_await wait_for_unlock(*service);
        if (!identities && !peer) {
            auto described = co_await describing;
            peer = std::make_shared<const Peer>(described ? std::move(*described) : Peer{});
        }
        static const auto undescribed = std::make_shared<const Peer>();
        std::optional<AgentAnswer> answer =
            co_await handle_watching(service, fd, std::move(*request), peer ? peer : undescribed, connection);
        if (!answer)
            co_return;
        connection = std::move(answer->connection);
        const bool written = co_await write_all(descriptors, fd, framed(answer->body));
        if (!written)
            co_return;
    }
}

namespace {

// The connections a listener accepted; dropping the set (the listener ending) aborts them all.
class ConnectionSet {
public:
    ConnectionSet() = default;
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;
    ~ConnectionSet()
    {
        for (const auto& task : tasks_)
            task.abort();
    }
    void add(runtime::JoinHandle<void> task) { tasks_.push_back(std::move(task)); }
    void collect_finished()
    {
        std::erase_if(tasks_, [](const runtime::JoinHandle<void>& task) { return task.is_finished(); });
    }

private:
    std::vector<runtime::JoinHandle<void>> tasks_;
};

kdbxmill::Result<system::File, kdbxmill::IoError> open_agent_socket(const std::filesystem::path& socket)
{
    TRY(system::prepare_socket_dir(socket));
    system::File listener = TRY(system::bind_unix_listener(socket));
    if (::chmod(socket.c_str(), 0600) != 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    return listener;
}

}  // namespace

runtime::Task<void> ssh_listener(std::filesystem::path socket, ServicePtr service)
{
    auto opened = open_agent_socket(socket);
    if (!opened) {
        service->warnings->warn("the SSH agent's socket: " + opened.error().text);
        co_return;
    }
    const system::File listener = std::move(*opened);
    ConnectionSet connections;
    runtime::Runtime& runtime = *service->runtime;
    for (;;) {
        connections.collect_finished();
        auto accepted = system::accept_connection(listener);
        if (!accepted) {
            service->warnings->warn("the SSH agent's socket: " + accepted.error().text);
            co_await runtime::sleep_for(runtime.timers(), std::chrono::milliseconds(100));
            continue;
        }
        if (!*accepted) {
            co_await runtime::readable(runtime.descriptors(), listener.fd());
            continue;
        }
        connections.add(runtime.spawn(ssh_connection(std::move(**accepted), service)));
    }
}

}  // namespace tarnwick::ssh
