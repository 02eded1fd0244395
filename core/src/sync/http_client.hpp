#pragma once
// The HTTP client under the WebDAV client: one libcurl easy handle, reused for every request so
// that its connections are pooled. Requests are synchronous (callers are blocking-pool threads);
// callers on other threads wait for the one in flight.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync/http_headers.hpp"
#include "sync/sync_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::sync {

struct HttpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    // Without receiving data while waiting for or reading a response.
    std::chrono::milliseconds read{std::chrono::seconds(60)};
    // A whole request, from connecting until the body is complete.
    std::chrono::milliseconds request{std::chrono::seconds(600)};
};

struct HttpSettings {
    HttpTimeouts timeouts;
    // ALL_PROXY, HTTPS_PROXY, NO_PROXY and their lower-case forms apply; when false no proxy is
    // used at all.
    bool environment_proxies = true;
    // Trusted in place of the system's certificate authorities.
    std::optional<std::filesystem::path> ca_file;
};

struct HttpRequest {
    std::string_view method;
    std::string url;
    // The Authorization header's value; it stays the caller's.
    const kdbxmill::SecretBytes* authorization = nullptr;
    // Further header lines, "Name: value".
    std::vector<std::string> headers;
    // Sent whole with its length announced; the bytes are read in place, never copied whole.
    std::optional<std::span<const std::uint8_t>> body;
};

struct HttpResponse {
    std::uint16_t status = 0;
    HttpHeaders headers;
};

// What a caller makes of a response: it sees the final response's headers before any of its body,
// then the body piece by piece. An error from either ends the transfer and is what the request
// answers.
class ResponseReader {
public:
    virtual ~ResponseReader() = default;
    virtual kdbxmill::Result<void, SyncError> headers(const HttpResponse&) { return {}; }
    virtual kdbxmill::Result<void, SyncError> body(std::span<const std::uint8_t>) { return {}; }
};

class HttpClient {
public:
    // No redirects are followed, only http and https are spoken, TLS certificates and host names
    // are verified. Fails with SyncError::Http when libcurl cannot make a handle.
    static kdbxmill::Result<std::unique_ptr<HttpClient>, SyncError> create(HttpSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and reads the whole response. No response at all (connection, TLS, a
    // timeout, a broken body) → SyncError::Http with libcurl's text.
    kdbxmill::Result<HttpResponse, SyncError> send(const HttpRequest& request, ResponseReader& reader) const;

    // How many connections the requests so far had to open (the rest reused one).
    std::size_t connections_opened() const;

private:
    HttpClient(void* handle, HttpSettings settings) : handle_(handle), settings_(std::move(settings)) {}

    mutable std::mutex mutex_;
    void* handle_;  // CURL*, kept out of this header
    HttpSettings settings_;
    mutable std::size_t connections_opened_ = 0;
};

}  // namespace tarnwick::sync
