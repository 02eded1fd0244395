/*
 * Maps an action's name to its handler and pairing rule through one constant table, and gives two
 * helpers: one matches a connection's pairing to a database hash, the other brings UUID text to a
 * single spelling.
 */
#include <array>

#include "browser/actions.hpp"
#include "util/uuid.hpp"

namespace tarnwick::browser {
namespace {

// A handler whose row says false can run with no pairing, so it must not count on
// connection.association being set.
constexpr std::array actions{
    ProtocolAction{"get-databasehash", false, action_get_database_hash},
    ProtocolAction{"lock-database", true, action_lock_database},
    ProtocolAction{"associate", false, action_associate},
    ProtocolAction{"test-associate", false, action_test_associate},
    ProtocolAction{"get-logins", true, action_get_logins},
    ProtocolAction{"get-totp", true, action_get_totp},
    ProtocolAction{"set-login", true, action_set_login},
    ProtocolAction{"generate-password", false, action_generate_password},
    ProtocolAction{"get-database-groups", true, action_get_database_groups},
    ProtocolAction{"create-new-group", true, action_create_new_group},
    ProtocolAction{"passkeys-register", true, action_passkeys_register},
    ProtocolAction{"passkeys-get", true, action_passkeys_get},
};

}  // namespace

const ProtocolAction* find_action(std::string_view name)
{
    // The comparison is case-sensitive: "Get-Logins" finds nothing. The pointer returned refers to
    // static storage, so it stays valid and is not freed.
    for (const ProtocolAction& action : actions)
        if (action.name == name)
            return &action;
    return nullptr;
}

kdbxmill::Result<std::string_view, BrowserError> check_association(const ConnectionState& connection,
                                                                   std::string_view database_hash)
{
    // A pairing made for one database does not count for another, whose hash differs.
    if (!connection.association || connection.association->hash != database_hash)
        return kdbxmill::fail(BrowserError::AssociationFailed);
    // The view borrows the id's text, so it must not outlive the connection's pairing.
    return std::string_view(connection.association->id);
}

std::optional<std::string> uuid_text(std::string_view text)
{
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(text);
    return uuid ? std::optional<std::string>(uuid->to_string()) : std::nullopt;
}

}  // namespace tarnwick::browser
