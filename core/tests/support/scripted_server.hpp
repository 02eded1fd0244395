#pragma once
// A small HTTP/1.1 server on loopback for what a real WebDAV server cannot be made to do: it
// records every request exactly (method, target, every header in order, body, connection) and
// answers what the test scripted: any status, any headers or none, bodies longer than they claim
// or without a length, answers that stall. It also serves as a recording proxy: a CONNECT request
// is recorded like any other and answered with the scripted status.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::testing {

struct HttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
    // "Name: value" in test failures.
    friend void PrintTo(const HttpHeader& header, std::ostream* out) { *out << header.name << ": " << header.value; }
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: a path, an absolute URL (to a proxy) or host:port (CONNECT)
    std::string version;
    std::vector<HttpHeader> headers;  // as received, in order
    std::string body;
    std::size_t connection = 0;  // 1 for the first connection the server accepted

    // The first value of the header, its name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The header names in the order received.
    std::vector<std::string> header_names() const;
};

struct ScriptedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<HttpHeader> headers{};  // sent as given, in order
    std::string body{};
    // After `body`: this many bytes made up while sending, for bodies too large to hold.
    std::uint64_t generated_bytes = 0;
    // Content-Length: by default the body's true length; `announced_length` sends another one;
    // `close_delimited` sends none and ends the body by closing the connection.
    std::optional<std::uint64_t> announced_length{};
    bool close_delimited = false;
    // Nothing is sent for this long (a server that thinks before it answers).
    std::chrono::milliseconds delay{0};
    // When set, the body goes out one byte at a time with this pause before each.
    std::chrono::milliseconds pace{0};
    // After the headers and this many body bytes nothing more is sent until the server stops.
    std::optional<std::uint64_t> stall_after{};
    // The connection is closed after the answer.
    bool close = false;
};

// Answers without a body, as most tests script them: any status, and the common ones by name.
inline ScriptedResponse answer(int status, std::string reason, std::vector<HttpHeader> headers = {})
{
    return ScriptedResponse{.status = status, .reason = std::move(reason), .headers = std::move(headers)};
}
inline ScriptedResponse tagged(std::string etag) { return answer(200, "OK", {{"ETag", std::move(etag)}}); }
inline ScriptedResponse created() { return answer(201, "Created"); }
inline ScriptedResponse missing() { return answer(404, "Not Found"); }

class ScriptedServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
    enum class Family { Ipv4, Ipv6 };

    // Listens on a free port of 127.0.0.1 (or ::1). Requests are answered from the queue of
    // `respond_with`, then by the handler, else with 500 "No Scripted Answer".
    explicit ScriptedServer(Handler handler = nullptr, Family family = Family::Ipv4);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void respond_with(ScriptedResponse response);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") followed by the path.
    std::string url(std::string_view path = "/") const;
    // "127.0.0.1:<port>" (or "[::1]:<port>").
    std::string authority() const;

    // Every request received so far, oldest first.
    std::vector<RecordedRequest> requests() const;
    std::size_t connections() const;

private:
    void accept_loop();
    void serve(int fd, std::size_t connection);
    ScriptedResponse answer_for(const RecordedRequest& request);
    bool send_response(int fd, const RecordedRequest& request, const ScriptedResponse& response);
    // Waits for the time or until the server stops; false when it stopped.
    bool wait_for(std::chrono::milliseconds time);

    Handler handler_;
    Family family_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::deque<ScriptedResponse> queue_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_fds_;
    std::size_t connections_ = 0;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tarnwick::testing
