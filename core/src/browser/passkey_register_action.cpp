// "passkeys-register": a page's credential creation, checked, put to the user, stored and
// answered with a registration response.
#include "browser/actions.hpp"
#include "browser/passkey_registration.hpp"
#include "browser/passkey_request.hpp"
#include "browser/passkey_responses.hpp"
#include "browser/vault_callback.hpp"
#include "passkey/client_data.hpp"
#include "passkey/passkey_key.hpp"
#include "text/base64_lenient.hpp"

namespace tarnwick::browser {

namespace {

// The limit WebAuthn sets for a user handle, counted in decoded bytes and not in base64
// characters.
constexpr std::size_t max_user_id_bytes = 64;

using RequestResult = kdbxmill::Result<RegistrationRequest, BrowserError>;

// The supported algorithms of "pubKeyCredParams" in order; NoSupportedAlgorithms when it lists
// entries but none of them counts, the empty list when it lists none.
kdbxmill::Result<std::vector<std::int64_t>, BrowserError> algorithms_of(const Json& public_key)
{
    std::vector<std::int64_t> algorithms;
    const auto params = public_key.find("pubKeyCredParams");
    // Having no list is not an error here: the caller gets a successful, empty result, unlike a
    // list whose entries all fail.
    if (params == public_key.end() || !params->is_array() || params->empty())
        return algorithms;
    for (const Json& param : *params) {
        // The supported numbers are negative, so an unsigned number never counts.
        if (string_member(param, "type") != "public-key" || !param.contains("alg") || !param["alg"].is_number_integer() ||
            param["alg"].is_number_unsigned())
            continue;
        // Unknown numbers are skipped and the page's order of preference is kept: -8, -37, -7
        // gives -8, -7.
        const std::int64_t alg = param["alg"].template get<std::int64_t>();
        if (alg == passkey::cose_es256 || alg == passkey::cose_eddsa || alg == passkey::cose_rs256)
            algorithms.push_back(alg);
    }
    if (algorithms.empty())
        return kdbxmill::fail(BrowserError::NoSupportedAlgorithms);
    return algorithms;
}

// A missing or empty choice becomes "platform"; a value other than the two known names fails the
// whole registration.
kdbxmill::Result<std::string, BrowserError> attachment_of(const Json& public_key)
{
    const Json* selection = object_member(public_key, "authenticatorSelection");
    const std::string_view attachment =
        selection ? string_member(*selection, "authenticatorAttachment").value_or("") : std::string_view();
    if (attachment.empty())
        return std::string("platform");
    if (attachment != "platform" && attachment != "cross-platform")
        return kdbxmill::fail(BrowserError::WaitForTimer);
    return std::string(attachment);
}

// More lenient than the other readers: elements without a decodable id are skipped and never fail
// the request, and neither "type" nor "transports" is looked at.
std::vector<kdbxmill::SecretBytes> excluded_credentials(const Json& public_key)
{
    std::vector<kdbxmill::SecretBytes> ids;
    const auto list = public_key.find("excludeCredentials");
    if (list == public_key.end() || !list->is_array())
        return ids;
    for (const Json& element : *list) {
        if (!element.is_object() || !element.contains("id"))
            continue;
        if (auto id = credential_id_of(element["id"]))
            ids.push_back(std::move(*id));
    }
    return ids;
}

// Reads the page's options into one checked request. The first failing check decides the error the
// page sees, so the order challenge, user id, site, algorithms, attachment is part of the
// behaviour.
RequestResult registration_request(const PasskeyStart& start)
{
    const Json& public_key = *start.public_key;
    RegistrationRequest request;
    const std::string challenge = TRY(check_challenge(public_key));
    const Json* user = object_member(public_key, "user");
    const std::optional<std::string_view> user_id_text = user ? string_member(*user, "id") : std::nullopt;
    auto user_id = user_id_text ? text::decode_base64_lenient(*user_id_text) : std::nullopt;
    // Accepts 1 to 64 bytes after decoding. Without padding, 86 base64 characters give 64 bytes
    // and pass, while 87 give 65 and fail.
    if (!user_id || user_id->empty() || user_id->size() > max_user_id_bytes)
        return kdbxmill::fail(BrowserError::UserIdLengthMismatch);
    request.user_id = std::move(*user_id);
    const Json* rp = object_member(public_key, "rp");
    request.relying_party = TRY(check_site(start, rp ? string_member(*rp, "id") : std::nullopt));
    request.algorithms = TRY(algorithms_of(public_key));
    request.authenticator_attachment = TRY(attachment_of(public_key));
    request.excluded = excluded_credentials(public_key);
    // Dereferencing user needs no test here: a null one leaves user_id empty and has already
    // returned above.
    request.username = std::string(string_member(*user, "name").value_or(""));
    request.client_data_json = passkey::client_data_json(passkey::webauthn_create, challenge, start.origin.origin);
    const Json* extensions = object_member(public_key, "extensions");
    // Only the JSON value true counts; the number 1 or the string "true" leaves it false.
    request.cred_props = extensions && extensions->contains("credProps") && (*extensions)["credProps"] == Json(true);
    request.timeout_ms = passkey_timeout(public_key);
    return request;
}

// The user's answer as the place of the new passkey; none when it declines or names an entry
// that was not offered.
std::optional<PasskeyTarget> target_of(const PasskeyCreateAnswer& answer,
                                       const std::vector<passkey::PasskeyCandidate>& candidates, const Json& message)
{
    // The answer carries just an id, so it is compared with the candidates shown; a match makes a
    // target with no group path.
    if (const auto* entry = std::get_if<PasskeyCreateAnswer::Entry>(&answer.value)) {
        const bool offered = std::ranges::any_of(
            candidates, [&](const passkey::PasskeyCandidate& candidate) { return candidate.entry_id == entry->id; });
        return offered ? std::optional(PasskeyTarget{entry->id, std::nullopt}) : std::nullopt;
    }
    // Whatever is neither an existing entry nor a new one is taken as a refusal.
    if (!std::holds_alternative<PasskeyCreateAnswer::New>(answer.value))
        return std::nullopt;
    PasskeyTarget target;
    // The group comes from the request message, not from the user's answer. A path of slashes
    // alone, such as "//", names no group and is ignored; "/Web" is kept exactly as written.
    if (const auto path = string_member(message, "groupName");
        path && path->find_first_not_of('/') != std::string_view::npos)
        target.group_path = std::string(*path);
    return target;
}

}  // namespace

// Works in three steps: check the request against the vault, ask the user, save. The prompt lies
// between two separate in_vault calls, so the vault may be locked or changed before the save,
// which has its own error handling for that reason.
ActionResult action_passkeys_register(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const PasskeyStart start = TRY(start_passkey_request(connection, request));
    const RequestResult accepted = registration_request(start);
    if (!accepted)
        return passkey_error_reply(accepted.error());
    // This reference and the one to the candidates point into the local results above, which
    // therefore have to live until the reply is built.
    const RegistrationRequest& registration = *accepted;

    const auto checked = in_vault(host, [&](vault::OpenVault& vault) {
        return check_registration(vault.database(), registration, start.client);
    });
    // The outer optional is empty when no database is open; the result inside it carries the
    // registration's own refusal.
    if (!checked)
        return passkey_error_reply(BrowserError::DatabaseNotOpened);
    if (!*checked)
        return passkey_error_reply(checked->error());
    const std::vector<passkey::PasskeyCandidate>& candidates = **checked;

    const std::atomic<bool>& cancelled = *connection.cancelled;
    const PasskeyCreateAnswer answer =
        host.ask_passkey_create(registration.relying_party, start.origin.origin, registration.username, candidates,
                                registration.timeout_ms, cancelled);
    const std::optional<PasskeyTarget> target = target_of(answer, candidates, request.message);
    // Both a late cancellation and an unusable answer end here, before anything is written to the
    // vault.
    if (cancelled.load() || !target)
        return passkey_error_reply(BrowserError::PasskeysRequestCanceled);

    kdbxmill::OsRandom random;
    // Takes the target the user settled on, together with the client and the random source for the
    // new passkey.
    const auto saved = in_vault(host, [&](vault::OpenVault& vault) {
        return save_new_passkey(vault, registration, *target, start.client, random);
    });
    if (!saved)
        return passkey_error_reply(BrowserError::DatabaseNotOpened);
    // A passkey that turns out to exist at save time is reported as an excluded credential; other
    // save errors are folded into the unknown one.
    if (!*saved)
        return passkey_error_reply(saved->error().is<vault::VaultError::PasskeyExists>() ? BrowserError::CredentialExcluded
                                                                                         : BrowserError::UnknownPasskeysError);
    // Reached only after a successful save, so the host is not told of a change when the request
    // was refused.
    host.vault_changed();
    return json_object_of("response", registration_response(registration, **saved));
}

}  // namespace tarnwick::browser
