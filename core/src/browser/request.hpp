#pragma once
// One browser request, as one job: the key exchange answered in plain, every other action only
// after the keys, an open database and the decryption have been checked, then its handler's
// members sealed under the request's nonce plus one, or its error answered in plain.

#include <string>
#include <string_view>

#include "browser/browser_connection.hpp"
#include "browser/browser_error.hpp"
#include "browser/browser_host.hpp"
#include "browser/protocol_json.hpp"
#include "db/types/database.hpp"

namespace tarnwick::browser {

// The protocol version every reply names.
inline constexpr std::string_view protocol_version = "2.7.12";

// Exactly one reply for any value. Holds the connection's state from start to end; may wait in
// a question to the user for minutes.
Json handle_browser_message(const Json& request, BrowserConnection& connection, BrowserHost& host);

// {"action", "error", "errorCode"}; the request's "requestID", when it is a string, is echoed,
// since the extension matches an error to its request by it.
Json error_reply(std::string_view action, BrowserError code, const Json& request);

// The lowercase hex SHA-256 of the root group's UUID written as 32 lowercase hex digits: it
// names the database whatever its file, name, key or content.
std::string database_hash(const kdbxmill::Database& db);

}  // namespace tarnwick::browser
