#pragma once
// The WebDAV client of one database: the server file named by its remote address, the credentials
// ready to send, an HTTP client configured once, and the requests the sync engine makes of that
// file and of the files beside it (temporary uploads, backups). Plain HTTP with MOVE from WebDAV;
// the server's ETag, else Last-Modified, stands for the file's version.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync/http_client.hpp"
#include "sync/remote_version.hpp"
#include "sync/sync_error.hpp"
#include "text/url/url.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::sync {

// Downloads larger than this are refused; a body of exactly this size is accepted.
inline constexpr std::uint64_t download_limit = 268'435'456;

struct RemoteAccount {
    std::string remote_url;
    std::string username;
    kdbxmill::SecretText password;  // from the system keyring
};

struct ClientOptions {
    // Trusted in place of the system's certificate authorities. For tests against a test authority;
    // never read from the configuration.
    std::optional<std::filesystem::path> ca_file;
    // Test-sized timeouts; the defaults are the program's.
    HttpTimeouts timeouts;
};

// The server's copy, whole, with the version it was served under.
struct RemoteFile {
    std::vector<std::uint8_t> bytes;
    RemoteVersion version;
};

// Immutable once built and shared by reference count. The requests are synchronous and never
// retried; requests made from several threads at once wait for each other.
class Client {
public:
    // The address must pass check_remote_url and name a file (a last path segment that is not
    // empty). Proxies from the environment apply unless the host is a loopback host.
    static kdbxmill::Result<std::shared_ptr<const Client>, SyncError> create(
        const RemoteAccount& account, std::filesystem::path database_path, std::filesystem::path state_path,
        std::size_t backups_to_keep, ClientOptions options = {});

    const url::Url& url() const { return url_; }
    const std::filesystem::path& database_path() const { return database_path_; }
    const std::filesystem::path& state_path() const { return state_path_; }
    std::size_t backups_to_keep() const { return backups_to_keep_; }

    // The address's last path segment as the URL text has it (percent-encoded).
    std::string file_name() const;
    // The file `name` (a reference relative to the database's address) in the same server folder.
    kdbxmill::Result<url::Url, SyncError> sibling_url(std::string_view name) const;

    // HEAD: the server's version of the file, or none when it does not exist (404).
    kdbxmill::Result<std::optional<RemoteVersion>, SyncError> version() const { return version(url_); }
    // GET: the whole file, at most download_limit bytes, held in memory.
    kdbxmill::Result<RemoteFile, SyncError> download() const { return download(url_); }
    // The same of another file beside it (an upload checks what it moved aside).
    kdbxmill::Result<std::optional<RemoteVersion>, SyncError> version(const url::Url& target) const;
    kdbxmill::Result<RemoteFile, SyncError> download(const url::Url& target) const;
    // PUT of the whole file.
    kdbxmill::Result<void, SyncError> put(const url::Url& target, std::span<const std::uint8_t> bytes) const;
    // MOVE; false when the server refused by precondition (412): with `overwrite` false, because
    // the target exists.
    kdbxmill::Result<bool, SyncError> move_to(const url::Url& from, const url::Url& to, bool overwrite) const;
    // MOVE over the target only while the source still has this strong ETag (as received);
    // false (412) when it changed.
    kdbxmill::Result<bool, SyncError> move_if_match(const url::Url& from, const url::Url& to,
                                                    std::string_view etag) const;
    // DELETE; a file already gone (404) counts as deleted.
    kdbxmill::Result<void, SyncError> delete_file(const url::Url& target) const;

    // The method, the URL's serialization and the Authorization header: every request starts here.
    HttpRequest request(std::string_view method, const url::Url& target) const;

    // How many connections the requests so far opened; the others reused a pooled one.
    std::size_t connections_opened() const { return http_->connections_opened(); }

private:
    Client(url::Url url, kdbxmill::SecretBytes authorization, std::unique_ptr<HttpClient> http,
           std::filesystem::path database_path, std::filesystem::path state_path, std::size_t backups_to_keep);

    // Both MOVEs: 412 is the answer false, any other failure an error naming the source.
    kdbxmill::Result<bool, SyncError> move(const HttpRequest& move_request) const;

    url::Url url_;
    kdbxmill::SecretBytes authorization_;
    std::unique_ptr<HttpClient> http_;
    std::filesystem::path database_path_;
    std::filesystem::path state_path_;
    std::size_t backups_to_keep_;
};

}  // namespace tarnwick::sync
