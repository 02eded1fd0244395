#pragma once
// Clients and addresses for the tests of the WebDAV client and the sync steps above it.

#include <memory>
#include <string>
#include <string_view>

#include "sync/webdav_client.hpp"

namespace tarnwick::testing {

// A client for the address with the given credentials; a test failure when it cannot be built.
std::shared_ptr<const sync::Client> make_client(std::string remote_url, std::string username = "anna",
                                                std::string_view password = "secret",
                                                sync::ClientOptions options = {});

// The address parsed; a test failure (and an empty URL) when it does not parse.
url::Url parse_url(std::string_view address);

// "ok", or the display text of the error.
template <class T>
std::string outcome(const kdbxmill::Result<T, sync::SyncError>& result)
{
    return result ? std::string("ok") : result.error().message();
}

}  // namespace tarnwick::testing
