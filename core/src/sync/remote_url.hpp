#pragma once
// Which remote addresses a database may sync with, and the file address that a folder address
// typed for a new remote stands for. Every place that stores, uses or looks up credentials for an
// address runs check_remote_url first; what these functions answer is always the URL parser's
// serialization, never the text as typed.

#include <filesystem>
#include <string>
#include <string_view>

#include "sync/sync_error.hpp"
#include "text/url/url.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// The address parsed, or SyncError::Config: it must be absolute, carry no credentials, name a
// server, and use https (http only for a loopback host).
kdbxmill::Result<url::Url, SyncError> check_remote_url(std::string_view address);

// localhost or a name under .localhost, an IPv4 address 127.x.x.x, or exactly ::1.
bool is_loopback(const url::Url& address);

// The address of the remote database file: the checked address itself, or, when it ends in "/",
// that folder with the local database's file name appended as one path segment.
kdbxmill::Result<std::string, SyncError> resolve_remote_url(std::string_view address,
                                                            const std::filesystem::path& database_path);

}  // namespace tarnwick::sync
