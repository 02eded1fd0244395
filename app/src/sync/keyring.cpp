#include "sync/keyring.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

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

KeyringFailure failure_of(GError* error)
{
    KeyringFailure failure{false, error && error->message ? error->message : "the keyring failed"};
    g_clear_error(&error);
    return failure;
}

class SecretServiceKeyring final : public Keyring {
public:
    kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> read(std::string_view account) override
    {
        const std::string name(account);
        GError* error = nullptr;
        // Non-pageable memory that secret_password_free wipes.
        gchar* found = secret_password_lookup_nonpageable_sync(remote_schema(), nullptr, &error, "service",
                                                                keyring_service.data(), "account", name.c_str(),
                                                                nullptr);
        if (error)
            return kdbxmill::fail(failure_of(error));
        if (!found)
            return kdbxmill::fail(KeyringFailure{true, std::string(keyring_not_found_text)});
        kdbxmill::SecretText secret{std::string_view(found)};
        secret_password_free(found);
        return secret;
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
        const gboolean stored = secret_password_store_sync(
            remote_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            reinterpret_cast<const gchar*>(terminated.view().data()), nullptr, &error, "service",
            keyring_service.data(), "account", name.c_str(), nullptr);
        if (!stored || error)
            return kdbxmill::fail(failure_of(error));
        return {};
    }

    kdbxmill::Result<void, KeyringFailure> remove(std::string_view account) override
    {
        const std::string name(account);
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(remote_schema(), nullptr, &error, "service",
                                                           keyring_service.data(), "account", name.c_str(), nullptr);
        if (error)
            return kdbxmill::fail(failure_of(error));
        if (!removed)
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
