/*
 * Turns each operation on the server's files into one HTTP request and its answer into a result.
 * Client::create checks the address and builds the parts; afterwards the operations start from
 * request(), pass it to the HttpClient with a ResponseReader for the body, and judge the status. A
 * download is judged inside its reader instead, as the headers and pieces arrive, so that an
 * answer to be refused is not buffered first. Statuses that are normal answers, 404 to HEAD and
 * DELETE and 412 to MOVE, become values rather than errors.
 */
#include "sync/webdav_client.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "sync/basic_authorization.hpp"
#include "sync/remote_url.hpp"
#include "util/panic.hpp"

namespace tarnwick::sync {

namespace {

// None when the header is absent, does not start with a digit or exceeds 64 bits. The download
// then starts without a reservation, and DownloadReader::body() still holds it to the limit by
// counting.
std::optional<std::uint64_t> announced_length(const HttpHeaders& headers)
{
    const auto text = headers.first("Content-Length");
    std::uint64_t length = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc{})
        return std::nullopt;
    return length;
}

// The path before its last "/": the server folder a URL names a file in.
std::string folder_of(const url::Url& address)
{
    // For example, "/dav/a/db" gives "/dav/a".
    const std::string path = address.pathname();
    return path.substr(0, path.rfind('/'));
}

// Reserves room for the body. A large buffer asks for huge pages: filling fresh memory costs one
// page fault per page, and with 4 KiB pages those faults take longer than the transfer itself.
void reserve_body(std::vector<std::uint8_t>& bytes, std::uint64_t capacity)
{
    bytes.reserve(capacity);
    constexpr std::uint64_t huge_page = 2 * 1024 * 1024;
    // From twice the huge page size on, a buffer contains at least one whole aligned huge page
    // wherever it starts; a smaller one might contain none.
    if (bytes.capacity() < 2 * huge_page)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, because madvise needs a page-aligned address and
    // the advice must not reach memory beside the buffer. With 4096-byte pages, data at 0x1010
    // gives a start of 0x2000.
    const auto start = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.capacity()) / page * page;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // only a hint: failure is fine
}

// The body of an answer to PUT, MOVE or DELETE is never looked at, but a server could make it
// endless: past this much the request ends.
constexpr std::size_t max_ignored_body = 1024 * 1024;

// Keeps a reference to the request for its error text, so the request must outlive the reader.
class IgnoredBody final : public ResponseReader {
public:
    explicit IgnoredBody(const HttpRequest& request) : request_(request) {}

    kdbxmill::Result<void, SyncError> body(std::span<const std::uint8_t> piece) override
    {
        received_ += piece.size();
        // Counted over all pieces: exactly 1,048,576 bytes pass, one more is an error.
        if (received_ > max_ignored_body)
            return kdbxmill::fail(SyncError{SyncError::Http{fmt::format(
                "the answer to {} {} has a body of more than the {} bytes read", request_.method, request_.url,
                max_ignored_body)}});
        return {};
    }

private:
    const HttpRequest& request_;
    std::size_t received_ = 0;
};

// Refuses anything but the whole file (200) before the body is read: a 207 Multi-Status or a 206
// Partial Content holds something else. A body larger than the limit is refused as soon as it is
// announced or has arrived.
class DownloadReader final : public ResponseReader {
public:
    explicit DownloadReader(std::string target) : target_(std::move(target)) {}

    kdbxmill::Result<void, SyncError> headers(const HttpResponse& response) override
    {
        if (response.status != 200)
            return kdbxmill::fail(SyncError{SyncError::Webdav{response.status, target_}});
        const auto length = announced_length(response.headers);
        if (length && *length > download_limit)
            return kdbxmill::fail(SyncError{SyncError::TooLarge{target_, *length}});
        // Read before room is reserved, so an answer without a usable version fails before it
        // costs a large allocation.
        version_ = TRY(remote_version(response.headers, target_));
        if (length)
            reserve_body(bytes_, *length);
        return {};
    }

    // Counts what really arrives, since the announced length can be missing or too small. When 200
    // MiB of capacity is full and 1 MiB more comes, doubling would ask for 400 MiB and the limit
    // cuts that to 256 MiB. The result still covers `received`, which has passed the limit check
    // by then.
    kdbxmill::Result<void, SyncError> body(std::span<const std::uint8_t> piece) override
    {
        const std::uint64_t received = bytes_.size() + piece.size();
        if (received > download_limit) {
            bytes_ = {};
            return kdbxmill::fail(SyncError{SyncError::TooLarge{target_, received}});
        }
        // Doubling as a vector would, but never past the limit: no more than it is ever held.
        if (received > bytes_.capacity())
            reserve_body(bytes_, std::min<std::uint64_t>(std::max<std::uint64_t>(2 * bytes_.capacity(), received),
                                                         download_limit));
        bytes_.insert(bytes_.end(), piece.begin(), piece.end());
        return {};
    }

    // Moves the contents out, so it is called once, after send() succeeded. Only headers() sets
    // version_; the panic marks a success reported without them.
    RemoteFile finish()
    {
        if (!version_)
            kdbxmill::panic("a download finished without its response headers");
        return RemoteFile{std::move(bytes_), std::move(*version_)};
    }

private:
    std::string target_;
    std::optional<RemoteVersion> version_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

Client::Client(url::Url url, kdbxmill::SecretBytes authorization, std::unique_ptr<HttpClient> http,
               std::filesystem::path database_path, std::filesystem::path state_path, std::size_t backups_to_keep)
    : url_(std::move(url)),
      authorization_(std::move(authorization)),
      http_(std::move(http)),
      database_path_(std::move(database_path)),
      state_path_(std::move(state_path)),
      backups_to_keep_(backups_to_keep)
{
}

kdbxmill::Result<std::shared_ptr<const Client>, SyncError> Client::create(
    const RemoteAccount& account, std::filesystem::path database_path, std::filesystem::path state_path,
    std::size_t backups_to_keep, ClientOptions options)
{
    url::Url address = TRY(check_remote_url(account.remote_url));
    const auto segments = address.path_segments();
    // A path such as "/dav/" ends in an empty segment. Refusing it here is what lets file_name()
    // take the last segment without a check.
    if (segments.empty() || segments.back().empty())
        return kdbxmill::fail(
            SyncError::config(fmt::format("remote_url must name a file, not a directory: {}", account.remote_url)));
    auto http = TRY(HttpClient::create(HttpSettings{
        .timeouts = options.timeouts,
        .environment_proxies = !is_loopback(address),
        .ca_file = std::move(options.ca_file),
    }));
    // Built once: the client keeps this value and neither the user name nor the password.
    auto authorization = basic_authorization(account.username, account.password.view());
    return std::shared_ptr<const Client>(new Client(std::move(address), std::move(authorization), std::move(http),
                                                    std::move(database_path), std::move(state_path),
                                                    backups_to_keep));
}

std::string Client::file_name() const
{
    return std::string(url_.path_segments().back());
}

kdbxmill::Result<url::Url, SyncError> Client::sibling_url(std::string_view name) const
{
    auto sibling = url_.join(name);
    if (!sibling)
        return kdbxmill::fail(
            SyncError::config(fmt::format("bad sibling name {}: {}", name, sibling.error().message())));
    // Checked after joining, because a relative reference can lead elsewhere: beside "/dav/a/db",
    // the name "../x" resolves to "/dav/x", whose folder "/dav" differs from "/dav/a". A name
    // starting with "//" can even change the host, which the origin comparison catches.
    if (sibling->origin() != url_.origin() || folder_of(*sibling) != folder_of(url_))
        return kdbxmill::fail(SyncError::config(fmt::format("sibling name {} leaves the database directory", name)));
    return std::move(*sibling);
}

HttpRequest Client::request(std::string_view method, const url::Url& target) const
{
    // The authorization is passed as a pointer into this client, so a request must not outlive it.
    return HttpRequest{.method = method, .url = target.href(), .authorization = &authorization_, .headers = {}, .body = {}};
}

kdbxmill::Result<std::optional<RemoteVersion>, SyncError> Client::version(const url::Url& target) const
{
    // An answer to HEAD carries no body, so the plain base reader is enough.
    ResponseReader ignore_body;
    const HttpRequest head = request("HEAD", target);
    const HttpResponse response = TRY(http_->send(head, ignore_body));
    if (response.status == 404)
        return std::nullopt;
    // Only a 200 describes the file itself.
    if (response.status != 200)
        return kdbxmill::fail(SyncError{SyncError::Webdav{response.status, head.url}});
    return TRY(remote_version(response.headers, head.url));
}

kdbxmill::Result<RemoteFile, SyncError> Client::download(const url::Url& target) const
{
    const HttpRequest get = request("GET", target);
    DownloadReader reader(get.url);
    // The reader refuses any status but 200, so a missing file is an error here, unlike in
    // version().
    TRY(http_->send(get, reader));
    return reader.finish();
}

kdbxmill::Result<void, SyncError> Client::put(const url::Url& target, std::span<const std::uint8_t> bytes) const
{
    // No precondition is sent, so a PUT replaces whatever stands at the target; upload_database
    // therefore aims it at a temporary name.
    HttpRequest put = request("PUT", target);
    put.body = bytes;
    IgnoredBody ignore_body(put);
    const HttpResponse response = TRY(http_->send(put, ignore_body));
    return check_status(response.status, put.url);
}

kdbxmill::Result<bool, SyncError> Client::move_to(const url::Url& from, const url::Url& to, bool overwrite) const
{
    HttpRequest move_request = request("MOVE", from);
    // Overwrite is sent in both cases, since WebDAV takes a missing header as T.
    move_request.headers = {"Destination: " + to.href(), overwrite ? "Overwrite: T" : "Overwrite: F"};
    return move(move_request);
}

kdbxmill::Result<bool, SyncError> Client::move_if_match(const url::Url& from, const url::Url& to,
                                                        std::string_view etag) const
{
    HttpRequest move_request = request("MOVE", from);
    // If-Match applies to the source, the request's own URL. Overwrite is T so that an existing
    // target cannot cause the 412, which leaves a changed source as its meaning.
    move_request.headers = {"Destination: " + to.href(), "Overwrite: T", "If-Match: " + std::string(etag)};
    return move(move_request);
}

kdbxmill::Result<bool, SyncError> Client::move(const HttpRequest& move_request) const
{
    IgnoredBody ignore_body(move_request);
    const HttpResponse response = TRY(http_->send(move_request, ignore_body));
    // Picked out before check_status, so that callers can tell a lost race from a failure:
    // upload_database answers it by abandoning the upload.
    if (response.status == 412)
        return false;
    TRY(check_status(response.status, move_request.url));
    return true;
}

kdbxmill::Result<void, SyncError> Client::delete_file(const url::Url& target) const
{
    const HttpRequest delete_request = request("DELETE", target);
    IgnoredBody ignore_body(delete_request);
    const HttpResponse response = TRY(http_->send(delete_request, ignore_body));
    // Lets a cleanup be repeated, and covers a temporary name that was recorded before a PUT that
    // never created the file.
    if (response.status == 404)
        return {};
    return check_status(response.status, delete_request.url);
}

}  // namespace tarnwick::sync
