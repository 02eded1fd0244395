/*
 * Turns the error variants into the text shown to the user, by visiting the held alternative with
 * one lambda per type. A passkey error nested in a vault error supplies its own text, and
 * from_open() sorts failures to open a file into a wrong key or the rest.
 */
#include "vault/vault_error.hpp"

#include "system/path_text.hpp"
#include "vault/overloaded.hpp"

namespace tarnwick::vault {

std::string PasskeyError::message() const
{
    // std::visit needs one return type from all lambdas, so those returning a literal name
    // std::string, while a concatenation already yields one.
    return std::visit(
        Overloaded{
            [](const UnreadableKey&) -> std::string {
                return "this passkey's key is not ES256, EdDSA or RS256, or cannot be read";
            },
            [](const NoAlgorithm&) -> std::string { return "the site accepts none of ES256, EdDSA or RS256"; },
            [](const Other& e) { return "passkey: " + e.text; },
        },
        value);
}

VaultError VaultError::from_open(kdbxmill::DatabaseOpenError error)
{
    // Asked before the error is moved from. The wrong key gets its own type so that callers can
    // recognise it with is<WrongKey>() instead of comparing text.
    if (error.is_incorrect_key())
        return VaultError{WrongKey{}};
    return VaultError{Open{std::move(error)}};
}

std::string VaultError::message() const
{
    using V = VaultError;
    // No lambda catches the remaining types, so a new alternative needs its own message here. Some
    // texts get a prefix naming the operation: a merge error with the text "no key" reads "merge:
    // no key". Open, Io, Message and Passkey pass theirs on unchanged.
    return std::visit(
        Overloaded{
            [](const V::KeyRequired&) -> std::string { return "a password or a key file is required"; },
            [](const V::WrongKey&) -> std::string { return "wrong password or key file"; },
            [](const V::KeyFile& e) { return "key file: " + e.error.message(); },
            [](const V::KeyNotKept& e) { return "this database's key cannot be kept: " + e.text; },
            [](const V::Open& e) { return e.error.message(); },
            [](const V::NotFound&) -> std::string { return "not found"; },
            [](const V::NoField& e) { return "entry has no field " + e.name; },
            [](const V::Message& e) { return e.text; },
            [](const V::Otp& e) { return "one-time code: " + e.text; },
            [](const V::Save& e) { return "save: " + e.error.message(); },
            [](const V::Merge& e) { return "merge: " + e.text; },
            [](const V::Passkey& e) { return e.error.message(); },
            [](const V::PasskeyExists&) -> std::string { return "the site already has a passkey from this database"; },
            [](const V::PasswordRequired&) -> std::string { return "a password is required"; },
            [](const V::BadName& e) { return "that name cannot be a database's: " + e.reason; },
            [](const V::ReadBackFailed&) -> std::string {
                return "the new database could not be read back, so it was removed";
            },
            [](const V::Link& e) {
                return "this path is a link to " + system::path_text(e.target) + "; open that file instead";
            },
            [](const V::Io& e) { return e.error.message(); },
        },
        value);
}

}  // namespace tarnwick::vault
