#pragma once
// Clients and addresses for the tests of the WebDAV client and the sync steps above it.

#include <memory>
#include <string>
#include <string_view>

#include "sync/sync_outcome.hpp"
#include "sync/webdav_client.hpp"

namespace tarnwick::testing {

// A client for the address with the given credentials; a test failure when it cannot be built.
std::shared_ptr<const sync::Client> make_client(std::string remote_url, std::string username = "anna",
                                                std::string_view password = "secret",
                                                sync::ClientOptions options = {});

// The address parsed; a test failure (and an empty URL) when it does not parse.
url::Url parse_url(std::string_view address);

// The server's version once it comes with a strong ETag, asked every 100 ms for up to 5 seconds:
// Apache gives a weak ETag while the file's modification time is within a second of the request,
// and only a strong one can be the precondition of a MOVE. A test failure when none comes.
sync::RemoteVersion strong_version_of(const sync::Client& client);

// "ok", or the display text of the error.
template <class T>
std::string outcome(const kdbxmill::Result<T, sync::SyncError>& result)
{
    return result ? std::string("ok") : result.error().message();
}

// The outcome's variant name without its payload, or "error: " and the display text.
std::string outcome_name(const kdbxmill::Result<sync::SyncOutcome, sync::SyncError>& result);

}  // namespace tarnwick::testing
