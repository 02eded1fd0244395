/*
 * Runs an HTTP server on loopback with one accepting thread and one worker thread for each
 * connection. A worker reads a request, records it, takes its answer from the queue or the handler
 * and sends it, then goes on with the next request until the stream or the answer ends the
 * connection. The mutex guards what these threads share with the test: the queue, the records, the
 * open descriptors and the stop flag. Stopping sets the flag, shuts the open sockets down and
 * wakes the waiting threads, so that they can be joined.
 */
#include "support/scripted_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
        // that has gone into an error here, where SIGPIPE would by default end the whole test
        // process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads more bytes onto the buffer; false at the end of the stream or on an error.
bool read_more(int fd, std::string& buffer)
{
    std::array<char, 65536> chunk;
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got <= 0)
        return false;
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
    return true;
}

std::string trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// The request line and header lines of one request head (without its blank line).
RecordedRequest parse_head(std::string_view head)
{
    RecordedRequest request;
    auto next_line = [&] {
        // The head was cut before its blank line, so its last line has no line end: the search
        // finds nothing, the rest becomes the line and the view is emptied, which ends the header
        // loop.
        const auto end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
        return line;
    };
    const std::string_view request_line = next_line();
    // The target is what lies between the first and the last space, so one with spaces in it stays
    // whole. In "PUT /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters from
    // 4, "/a".
    const auto first_space = request_line.find(' ');
    const auto last_space = request_line.rfind(' ');
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, last_space - first_space - 1));
    request.version = std::string(request_line.substr(last_space + 1));
    while (!head.empty()) {
        const std::string_view line = next_line();
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        request.headers.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return request;
}

std::string response_head(const RecordedRequest& request, const ScriptedResponse& response)
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& header : response.headers)
        head += header.name + ": " + header.value + "\r\n";
    // These statuses have no body in HTTP, so no length is sent for them, even when the script
    // announces one.
    const bool bodiless = response.status == 204 || response.status == 304 || response.status / 100 == 1;
    if (!response.close_delimited && !bodiless) {
        // An announced length wins over the true one. Without it, a body of 3 bytes with 5
        // generated ones gives 8.
        const std::uint64_t length = response.announced_length.value_or(response.body.size() + response.generated_bytes);
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    // The same three cases end the loop in serve, so the header tells the client what the server
    // is about to do.
    if (response.close || response.close_delimited || request.method == "CONNECT")
        head += "Connection: close\r\n";
    return head + "\r\n";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& header : headers)
        if (same_name(header.name, name))
            return header.value;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const
{
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header.name);
    return names;
}

ScriptedServer::ScriptedServer(Handler handler, Family family) : handler_(std::move(handler)), family_(family)
{
    const int domain = family == Family::Ipv4 ? AF_INET : AF_INET6;
    listen_fd_ = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed storage leaves the port at 0, which asks the kernel for a free one; getsockname below
    // writes the chosen port back into the same storage.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == Family::Ipv4) {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (listen_fd_ < 0 || ::bind(listen_fd_, address, length) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, address, &length) != 0 || ::pipe2(wake_fds_, O_CLOEXEC) != 0)
        throw std::runtime_error("the scripted server cannot listen");
    port_ = ntohs(family == Family::Ipv4 ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    // Started last, when the descriptors and the port are set, so the throw above leaves no thread
    // behind.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutting down makes a worker's blocked recv or send return. The descriptors are not
        // closed here, because each worker closes its own.
        for (const int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    // The byte makes the pipe readable, which ends the acceptor's poll; that poll has no timeout
    // of its own.
    [[maybe_unused]] const auto ignored = ::write(wake_fds_[1], "x", 1);
    // The acceptor goes first because it adds to workers_; once it has ended, the list can be
    // walked without the lock. The mutex must be free here, since workers take it on their way
    // out.
    acceptor_.join();
    for (auto& worker : workers_)
        worker.join();
    ::close(listen_fd_);
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
}

void ScriptedServer::respond_with(ScriptedResponse response)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(response));
}

std::string ScriptedServer::authority() const
{
    return (family_ == Family::Ipv4 ? "127.0.0.1:" : "[::1]:") + std::to_string(port_);
}

std::string ScriptedServer::url(std::string_view path) const
{
    return "http://" + authority() + std::string(path);
}

std::vector<RecordedRequest> ScriptedServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedServer::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedServer::accept_loop()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before the listening socket, so a stop wins over connections still waiting to
        // be accepted.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        // A connection accepted after the destructor went through open_fds_ would miss its
        // shutdown, and joining its worker could block. Checking the flag under the same lock that
        // adds the descriptor rules that out.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        // The number is taken while the lock is held and copied into the thread, so connections
        // count from 1 in the order they were accepted.
        workers_.emplace_back([this, fd, number = ++connections_] { serve(fd, number); });
    }
}

void ScriptedServer::serve(int fd, std::size_t connection)
{
    // Lives as long as the connection: bytes read past the end of one request are the start of the
    // next.
    std::string buffer;
    for (bool open = true; open;) {
        std::size_t head_end;
        // Reads only while no full head is buffered. A stream that ends in the middle of a head
        // leaves the loop with nothing recorded.
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos && (open = read_more(fd, buffer))) {
        }
        if (!open)
            break;
        RecordedRequest request = parse_head(std::string_view(buffer).substr(0, head_end));
        request.connection = connection;
        buffer.erase(0, head_end + 4);
        // The client may hold its body back until it sees this interim answer, so it must go out
        // before the body is read. It takes nothing from the script.
        const auto expect = request.header("Expect");
        if (expect && same_name(*expect, "100-continue"))
            send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        const std::size_t body_length = std::stoull(request.header("Content-Length").value_or("0"));
        while (buffer.size() < body_length && (open = read_more(fd, buffer))) {
        }
        // When the stream ends early, the part that came is recorded: with a Content-Length of 10
        // and 4 bytes received, the body has 4. Such a request still uses up a scripted answer,
        // though none is sent.
        request.body = buffer.substr(0, std::min(body_length, buffer.size()));
        buffer.erase(0, request.body.size());
        {
            // Recorded before the answer goes out, so a test that has its answer finds the request
            // in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const ScriptedResponse response = answer_for(request);
        open = open && send_response(fd, request, response) && !response.close && !response.close_delimited &&
               request.method != "CONNECT";
    }
    // Removing and closing under one lock keeps the destructor from shutting down a descriptor
    // number that has since been given to something else.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

ScriptedResponse ScriptedServer::answer_for(const RecordedRequest& request)
{
    {
        // Held only for the queue. The handler runs without it and may therefore call respond_with
        // or requests.
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            ScriptedResponse response = std::move(queue_.front());
            queue_.pop_front();
            return response;
        }
    }
    if (handler_)
        return handler_(request);
    return ScriptedResponse{.status = 500, .reason = "No Scripted Answer"};
}

bool ScriptedServer::send_response(int fd, const RecordedRequest& request, const ScriptedResponse& response)
{
    if (response.delay.count() > 0 && !wait_for(response.delay))
        return false;
    if (!send_all(fd, response_head(request, response)))
        return false;
    // The head still gives the length the body would have had, but no body follows it.
    if (request.method == "HEAD")
        return true;
    // With a body of 3 bytes, 10 generated ones and a stall after 5, total is 13 and to_send is 5:
    // 3 come from the body and 2 from the filler.
    const std::uint64_t total = response.body.size() + response.generated_bytes;
    const std::uint64_t to_send = std::min(total, response.stall_after.value_or(total));
    const std::uint64_t from_body = std::min<std::uint64_t>(to_send, response.body.size());
    // The pace applies to the scripted body alone; generated bytes go out in pieces of up to 64
    // KiB without a pause.
    if (response.pace.count() > 0) {
        for (std::uint64_t i = 0; i < from_body; ++i)
            if (!wait_for(response.pace) || !send_all(fd, std::string_view(response.body).substr(i, 1)))
                return false;
    } else if (!send_all(fd, std::string_view(response.body).substr(0, from_body))) {
        return false;
    }
    static const std::string filler(1 << 16, 'x');
    for (std::uint64_t left = to_send - from_body; left > 0;) {
        const auto piece = std::min<std::uint64_t>(left, filler.size());
        if (!send_all(fd, std::string_view(filler).substr(0, piece)))
            return false;
        left -= piece;
    }
    if (response.stall_after) {
        // The day is only an upper limit, as stopping the server ends the wait. Returning false
        // then closes the connection.
        wait_for(std::chrono::hours(24));
        return false;
    }
    return true;
}

bool ScriptedServer::wait_for(std::chrono::milliseconds time)
{
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping too, so a stop that came earlier returns false at
    // once.
    return !stopped_.wait_for(lock, time, [&] { return stopping_; });
}

}  // namespace tarnwick::testing
