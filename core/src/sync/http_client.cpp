#include "sync/http_client.hpp"


#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "sync/curl_library.hpp"

namespace tarnwick::sync {

namespace {

using Clock = std::chrono::steady_clock;

SyncError http_error(std::string text)
{
    return SyncError{SyncError::Http{std::move(text)}};
}

// The loaded library: everything below runs for a client, and making the first one loaded it.
const CurlLibrary& curl()
{
    return **curl_library();
}

// libcurl refuses a single header line past 100 KiB, saying only "Out of memory"; every line of a
// response's head together is held to this, below libcurl's own 300 KiB.
constexpr std::size_t max_head_bytes = 256 * 1024;
constexpr std::string_view head_too_long = "the server's response header was too long";

// One request in flight: what the callbacks share.
struct Transfer {
    const HttpRequest& request;
    ResponseReader& reader;
    std::chrono::milliseconds read_timeout;
    CURL* handle;
    HttpResponse response{};
    bool headers_done = false;
    std::size_t head_bytes = 0;  // of the response being read, its status line included
    std::size_t uploaded = 0;
    // The read timeout runs from the moment the connection is up; connecting has its own.
    bool connected = false;
    Clock::time_point last_data = Clock::now();
    std::optional<SyncError> failure{};  // a reader's refusal or the read timeout
};

std::string_view trim(std::string_view text)
{
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::uint16_t status_of(std::string_view status_line)
{
    const auto space = status_line.find(' ');
    std::uint16_t status = 0;
    for (std::size_t i = space + 1; space != std::string_view::npos && i < status_line.size() && i < space + 4; ++i)
        if (status_line[i] >= '0' && status_line[i] <= '9')
            status = static_cast<std::uint16_t>(status * 10 + (status_line[i] - '0'));
    return status;
}

// False when the reader refused the response.
bool take_header_line(Transfer& transfer, std::string_view line)
{
    auto& fields = transfer.response.headers.fields;
    if (line.starts_with("HTTP/")) {
        transfer.response = HttpResponse{status_of(line), {}};
        transfer.headers_done = false;
        transfer.head_bytes = line.size();
        return true;
    }
    if (transfer.headers_done)
        return true;  // trailers of a chunked body
    transfer.head_bytes += line.size();
    if (transfer.head_bytes > max_head_bytes) {
        transfer.failure = http_error(std::string(head_too_long));
        return false;
    }
    if (trim(line).empty()) {
        if (transfer.response.status / 100 == 1)
            return true;  // an interim answer; the final one follows
        transfer.headers_done = true;
        auto accepted = transfer.reader.headers(transfer.response);
        if (!accepted)
            transfer.failure = std::move(accepted.error());
        return accepted.has_value();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
        fields.back().second += ' ';
        fields.back().second += trim(line);
        return true;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        fields.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_data = Clock::now();
    return take_header_line(transfer, std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_data = Clock::now();
    auto taken = transfer.reader.body({reinterpret_cast<const std::uint8_t*>(data), size * count});
    if (taken)
        return size * count;
    transfer.failure = std::move(taken.error());
    return 0;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const auto body = *transfer.request.body;
    const std::size_t piece = std::min(size * count, body.size() - transfer.uploaded);
    std::memcpy(buffer, body.data() + transfer.uploaded, piece);
    transfer.uploaded += piece;
    transfer.last_data = Clock::now();
    return piece;
}

// libcurl rewinds when it sends the request again on a fresh connection (a pooled one was closed).
int on_seek(void* user, curl_off_t offset, int origin)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > transfer.request.body->size())
        return CURL_SEEKFUNC_CANTSEEK;
    transfer.uploaded = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (!transfer.connected) {
        curl_off_t pretransfer = 0;
        curl().easy_getinfo(transfer.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        transfer.connected = pretransfer > 0;
        transfer.last_data = now;
        return 0;
    }
    if (now - transfer.last_data <= transfer.read_timeout)
        return 0;
    transfer.failure = http_error(fmt::format("no data received for {:g} seconds",
                                              static_cast<double>(transfer.read_timeout.count()) / 1000));
    return 1;
}

void set_common_options(CURL* handle, const HttpSettings& settings, char* error_buffer)
{
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/1.1 only: no HTTP/2 header compression table ever holds the Authorization value.
    curl().easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeouts.connect.count()));
    curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeouts.request.count()));
    if (!settings.environment_proxies)
        curl().easy_setopt(handle, CURLOPT_PROXY, "");  // an empty proxy overrides the environment's
    curl().easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The body is the file's bytes as served, whatever Content-Encoding claims.
    curl().easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (settings.ca_file)
        curl().easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file->c_str());
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl().easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
}

void set_transfer_options(CURL* handle, Transfer& transfer, curl_slist* headers)
{
    const HttpRequest& request = transfer.request;
    curl().easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl().easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == "HEAD") {
        curl().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.body) {
        curl().easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl().easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl().easy_setopt(handle, CURLOPT_READFUNCTION, on_upload);
        curl().easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl().easy_setopt(handle, CURLOPT_SEEKFUNCTION, on_seek);
        curl().easy_setopt(handle, CURLOPT_SEEKDATA, &transfer);
    }
    if (request.method != "HEAD" && request.method != "GET" && !(request.body && request.method == "PUT"))
        curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
}

}  // namespace

namespace {

// The request's header lines. libcurl copies each line into this list, which is wiped before it
// is freed; but for every request it also copies the lines into the request text it writes to the
// socket, and OpenSSL encrypts them from its own record buffers: both are freed without wiping, out
// of the program's reach. Our own copy of the Authorization value is the client's wiping buffer.
class HeaderLines {
public:
    HeaderLines() = default;
    HeaderLines(const HeaderLines&) = delete;
    HeaderLines& operator=(const HeaderLines&) = delete;
    ~HeaderLines()
    {
        for (curl_slist* node = list_; node != nullptr; node = node->next)
            kdbxmill::secure_wipe(node->data, std::strlen(node->data));
        curl().slist_free_all(list_);
    }

    bool build(const HttpRequest& request)
    {
        if (request.authorization != nullptr) {
            constexpr std::string_view name = "Authorization: ";
            auto line = kdbxmill::SecretBytes::with_capacity(name.size() + request.authorization->size() + 1);
            line.extend(name);
            line.extend(request.authorization->span());
            line.push_back(0);
            if (!append(reinterpret_cast<const char*>(line.data())))
                return false;
        }
        for (const auto& header : request.headers)
            if (!append(header.c_str()))
                return false;
        // An empty Expect keeps libcurl from asking for 100-continue before a body.
        return append("Expect:");
    }

    curl_slist* list() const { return list_; }

private:
    bool append(const char* line)
    {
        curl_slist* longer = curl().slist_append(list_, line);
        if (longer == nullptr)
            return false;
        list_ = longer;
        return true;
    }

    curl_slist* list_ = nullptr;
};

}  // namespace

kdbxmill::Result<std::unique_ptr<HttpClient>, SyncError> HttpClient::create(HttpSettings settings)
{
    const auto library = curl_library();
    if (!library)
        return kdbxmill::fail(http_error(library.error()));
    CURL* handle = (*library)->easy_init();
    if (handle == nullptr)
        return kdbxmill::fail(http_error("libcurl could not make a transfer handle"));
    return std::unique_ptr<HttpClient>(new HttpClient(handle, std::move(settings)));
}

HttpClient::~HttpClient()
{
    curl().easy_cleanup(static_cast<CURL*>(handle_));
}

kdbxmill::Result<HttpResponse, SyncError> HttpClient::send(const HttpRequest& request, ResponseReader& reader) const
{
    std::lock_guard lock(mutex_);
    CURL* handle = static_cast<CURL*>(handle_);
    // A reset clears the options of the last request but keeps the pooled connections and TLS
    // sessions.
    curl().easy_reset(handle);
    char error_text[CURL_ERROR_SIZE] = {};
    set_common_options(handle, settings_, error_text);
    HeaderLines headers;
    if (!headers.build(request))
        return kdbxmill::fail(http_error("out of memory for the request headers"));
    Transfer transfer{request, reader, settings_.timeouts.read, handle};
    set_transfer_options(handle, transfer, headers.list());
    const CURLcode code = curl().easy_perform(handle);
    long opened = 0;
    if (curl().easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        connections_opened_ += static_cast<std::size_t>(opened);
    curl().easy_reset(handle);  // drops the pointers to this call's buffers and header list
    if (transfer.failure)
        return kdbxmill::fail(std::move(*transfer.failure));
    // Before the head is complete, the only memory libcurl runs out of is its buffer for one line.
    if (code == CURLE_OUT_OF_MEMORY && !transfer.headers_done)
        return kdbxmill::fail(http_error(std::string(head_too_long)));
    if (code != CURLE_OK)
        return kdbxmill::fail(http_error(error_text[0] != '\0' ? error_text : curl().easy_strerror(code)));
    return std::move(transfer.response);
}

std::size_t HttpClient::connections_opened() const
{
    std::lock_guard lock(mutex_);
    return connections_opened_;
}

}  // namespace tarnwick::sync
