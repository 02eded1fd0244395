#include "sync/keyring.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "shell/glib_ref.hpp"

namespace tarnwick::app {
namespace {

const SecretSchema* remote_schema()
{
    // Found by the attributes alone, whoever wrote the item.
    static const SecretSchema schema = {
        "org.tarnwick.Remote",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

KeyringFailure failure_of(GError* taken)
{
    g_autoptr(GError) error = taken;
    return KeyringFailure{false, error && error->message ? error->message : "the keyring failed"};
}

constexpr std::string_view no_default_collection_text =
    "the keyring has no default collection, and making one was cancelled";

// libsecret keeps the service's connection and session from its first call; once the service has
// ended (a crash, a new login), every call through them fails until a new session is opened.
bool service_went_away(const GError* error)
{
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_DISCONNECTED;
    // "The session wrapping the secret does not exist" comes as a remote error of no known kind.
    return error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_DBUS_ERROR || error->code == G_IO_ERROR_CLOSED);
}

// Runs `call` (which reports through its GError**), and once more on a new session when the
// service had gone away.
template <class Call>
auto call_service(Call call, GError** error)
{
    auto result = call(error);
    if (*error && service_went_away(*error)) {
        g_clear_error(error);
        secret_service_disconnect();
        result = call(error);
    }
    return result;
}

// A dismissed prompt leaves the service without the collection, which libsecret then reports as
// a method unknown at "/": said plainly here. A service that went away keeps its error, so that
// the call is made again on a new session.
gboolean explain_no_default_collection(GError** error)
{
    if (*error && service_went_away(*error))
        return FALSE;
    const bool dismissed = !*error || g_error_matches(*error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                           g_error_matches(*error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    const std::string text = dismissed ? std::string(no_default_collection_text)
                                       : fmt::format("the keyring has no default collection and could not make one: {}",
                                                     (*error)->message);
    g_clear_error(error);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, text.c_str());
    return FALSE;
}

// Items are stored in the default collection. A service without one (gnome-keyring without a
// login keyring) is asked to make it, which on a desktop asks the user for its password.
gboolean ensure_default_collection(GError** error)
{
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error);
    if (!service)
        return FALSE;
    g_autoptr(SecretCollection) found =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error);
    if (!found && !*error)
        found = secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                              SECRET_COLLECTION_CREATE_NONE, nullptr, error);
    if (!found)
        return explain_no_default_collection(error);
    return TRUE;
}

constexpr std::string_view still_locked_text = "the keyring is locked, and unlocking it was cancelled";

// The items of the account in every collection, locked or not; with SECRET_SEARCH_UNLOCK the
// locked ones are unlocked first, which asks the user. A dismissed unlock leaves them locked.
GList* account_items(const std::string& account, SecretSearchFlags flags, GError** error)
{
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error);
    if (!service)
        return nullptr;
    g_autoptr(GHashTable) attributes = secret_attributes_build(remote_schema(), "service", keyring_service.data(),
                                                               "account", account.c_str(), nullptr);
    return secret_service_search_sync(service, remote_schema(), attributes,
                                      static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, error);
}

// Fails the call when one of the items is still locked.
bool refuse_locked(GList* items, GError** error)
{
    for (GList* at = items; at; at = at->next)
        if (secret_item_get_locked(SECRET_ITEM(at->data))) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, still_locked_text.data());
            return true;
        }
    return false;
}

// A lookup whose unlock the user dismissed finds nothing, though the item is there: that is a
// failure, not a missing item, which callers take as no password at all.
void refuse_left_locked(const std::string& account, GError** error)
{
    g_autolist(SecretItem) items = account_items(account, SECRET_SEARCH_NONE, error);
    if (!*error)
        refuse_locked(items, error);
}

enum class Removal { none_found, removed };

// Deletes every item of the account. libsecret's own clearing deletes unlocked items only, and
// after the service has started again (a crash, a new login) the collection is locked: the
// password would stay while the removal read as nothing found. So the locked items are unlocked
// first, which asks the user as a read does; one the user leaves locked fails the removal.
Removal remove_items(const std::string& account, GError** error)
{
    g_autolist(SecretItem) items = account_items(account, SECRET_SEARCH_UNLOCK, error);
    if (*error || !items || refuse_locked(items, error))
        return Removal::none_found;
    for (GList* at = items; at; at = at->next)
        if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, error))
            return Removal::none_found;
    return Removal::removed;
}

class SecretServiceKeyring final : public Keyring {
public:
    kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> read(std::string_view account) override
    {
        const std::string name(account);
        GError* error = nullptr;
        // Non-pageable memory that secret_password_free wipes.
        const GlibRef<gchar, &secret_password_free> found(call_service(
            [&](GError** failed) {
                gchar* password =
                    secret_password_lookup_nonpageable_sync(remote_schema(), nullptr, failed, "service",
                                                            keyring_service.data(), "account", name.c_str(), nullptr);
                if (!password && !*failed)
                    refuse_left_locked(name, failed);
                return password;
            },
            &error));
        if (error)
            return kdbxmill::fail(failure_of(error));
        if (!found)
            return kdbxmill::fail(KeyringFailure{true, std::string(keyring_not_found_text)});
        return kdbxmill::SecretText{std::string_view(found.get())};
    }

    kdbxmill::Result<void, KeyringFailure> store(std::string_view account, const kdbxmill::SecretText& secret) override
    {
        const std::string name(account);
        // libsecret wants the password NUL-terminated; the copy is wiped when dropped.
        kdbxmill::SecretBytes terminated = kdbxmill::SecretBytes::with_capacity(secret.view().size() + 1);
        terminated.extend(secret.view());
        terminated.push_back(0);
        const std::string label = fmt::format("Tarnwick WebDAV password for {}", name);
        GError* error = nullptr;
        const gboolean stored = call_service(
            [&](GError** failed) {
                return ensure_default_collection(failed) &&
                       secret_password_store_sync(remote_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  reinterpret_cast<const gchar*>(terminated.view().data()), nullptr,
                                                  failed, "service", keyring_service.data(), "account", name.c_str(),
                                                  nullptr);
            },
            &error);
        if (!stored || error)
            return kdbxmill::fail(failure_of(error));
        return {};
    }

    kdbxmill::Result<void, KeyringFailure> remove(std::string_view account) override
    {
        const std::string name(account);
        GError* error = nullptr;
        const Removal removal = call_service([&](GError** failed) { return remove_items(name, failed); }, &error);
        if (error)
            return kdbxmill::fail(failure_of(error));
        if (removal == Removal::none_found)
            return kdbxmill::fail(KeyringFailure{true, std::string(keyring_not_found_text)});
        return {};
    }
};

}  // namespace

std::unique_ptr<Keyring> secret_service_keyring()
{
    return std::make_unique<SecretServiceKeyring>();
}

std::string keyring_account(std::string_view username, std::string_view remote_url)
{
    return fmt::format("{}@{}", username, remote_url);
}

}  // namespace tarnwick::app
