#pragma once
// The protocol's encrypted actions, found by their exact name in one table. A handler runs after
// the key exchange, the open database and the decryption have been checked, with the connection
// held for the whole request; it answers the members of the inner reply or an error code.

#include <span>
#include <string_view>

#include "browser/browser_connection.hpp"
#include "browser/browser_error.hpp"
#include "browser/browser_host.hpp"
#include "browser/protocol_json.hpp"
#include "util/result.hpp"

namespace tarnwick::browser {

struct RequestContext {
    std::string_view database_hash;  // of the database open for this request
    const Json& message;             // the decrypted inner message, any JSON value
};

using ActionResult = kdbxmill::Result<Json, BrowserError>;
using ActionHandler = ActionResult (*)(ConnectionState& connection, BrowserHost& host, const RequestContext& request);

struct ProtocolAction {
    std::string_view name;
    // Answered with AssociationFailed unless the connection holds a pairing proved for this
    // database, before the handler runs.
    bool needs_association;
    ActionHandler handler;
};

// The table, in one place (action_table.cpp); none for a name it lacks.
const ProtocolAction* find_action(std::string_view name);

// The handlers.
ActionResult action_get_database_hash(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_lock_database(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_associate(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_test_associate(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_get_logins(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_get_totp(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_set_login(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_generate_password(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_get_database_groups(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_create_new_group(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_passkeys_register(ConnectionState&, BrowserHost&, const RequestContext&);
ActionResult action_passkeys_get(ConnectionState&, BrowserHost&, const RequestContext&);

// The pairing's id when the connection holds one for this database hash.
kdbxmill::Result<std::string_view, BrowserError> check_association(const ConnectionState& connection,
                                                                   std::string_view database_hash);

// A UUID text in any usual form, as hyphenated lower case; none for anything else.
std::optional<std::string> uuid_text(std::string_view text);

}  // namespace tarnwick::browser
