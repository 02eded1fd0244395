#pragma once
// The version of the server's copy as its response headers name it, and which statuses count as
// success for a request that changes the server's files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/http_headers.hpp"
#include "sync/sync_error.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

struct RemoteVersion {
    // The ETag exactly as received (quotes and any "W/" kept), else the Last-Modified text. Only
    // this is compared between requests and stored.
    std::string value;
    // The ETag again when it is a strong one: the only kind an If-Match precondition can match.
    std::optional<std::string> strong_etag;
    // False when the response's Date falls within the second of its Last-Modified (or before it):
    // another change within that second can come under the same value, whatever its kind. nginx
    // makes strong ETags of the modification second and the size, and a Last-Modified time is
    // such a value by itself. Such a value does not tell two files apart.
    bool settled = true;

    friend bool operator==(const RemoteVersion&, const RemoteVersion&) = default;
};

// From ETag, else Last-Modified; a value holding anything but visible ASCII and tabs counts as
// missing. Neither → SyncError::NoVersion naming `target`. Settled unless both Date and
// Last-Modified are there and the Date is not in a later second.
kdbxmill::Result<RemoteVersion, SyncError> remote_version(const HttpHeaders& headers, std::string_view target);

// 2xx except 207 (whose multi-status body reports that part of the change failed) is success;
// anything else is SyncError::Webdav with the status and `target`.
kdbxmill::Result<void, SyncError> check_status(std::uint16_t status, std::string_view target);

}  // namespace tarnwick::sync
