// "passkeys-get": a page's sign-in with a stored passkey, after the user picked it.
#include "browser/actions.hpp"
#include "browser/passkey_request.hpp"
#include "browser/passkey_responses.hpp"
#include "browser/passkey_sign_in.hpp"
#include "browser/vault_callback.hpp"
#include "passkey/client_data.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::browser {

namespace {

// A descriptor without a usable transport list is accepted, since it rules nothing out. With a
// list, one known name is enough: ["hybrid", "internal"] passes, ["ble"] does not.
bool names_local_transport(const Json& descriptor)
{
    const auto transports = descriptor.find("transports");
    if (transports == descriptor.end() || !transports->is_array() || transports->empty())
        return true;
    return std::ranges::any_of(*transports, [](const Json& transport) {
        return transport == Json("usb") || transport == Json("nfc") || transport == Json("internal");
    });
}

// The decoded ids of the usable "allowCredentials" entries, in order.
std::vector<kdbxmill::SecretBytes> credential_descriptors(const Json& list)
{
    std::vector<kdbxmill::SecretBytes> ids;
    for (const Json& descriptor : list) {
        if (string_member(descriptor, "type") != "public-key" || !names_local_transport(descriptor) ||
            !descriptor.contains("id"))
            continue;
        if (auto id = credential_id_of(descriptor["id"]))
            ids.push_back(std::move(*id));
    }
    return ids;
}

// Guards against an answer that names an entry outside the list shown to the user.
bool is_offered(const std::vector<passkey::PasskeyCandidate>& candidates, std::string_view entry_id)
{
    return std::ranges::any_of(candidates,
                               [&](const passkey::PasskeyCandidate& candidate) { return candidate.entry_id == entry_id; });
}

}  // namespace

// Checks the request, collects candidates, asks the user and then signs. Failures of the common
// start are returned directly by TRY; the later ones go through passkey_error_reply. The vault is
// entered twice, with the prompt in between, so nothing from the first visit but the copied
// candidate list is relied on afterwards.
ActionResult action_passkeys_get(ConnectionState& connection, BrowserHost& host, const RequestContext& request)
{
    const PasskeyStart start = TRY(start_passkey_request(connection, request));
    const Json& public_key = *start.public_key;
    const auto challenge = check_challenge(public_key);
    if (!challenge)
        return passkey_error_reply(challenge.error());
    const auto relying_party = check_site(start, string_member(public_key, "rpId"));
    if (!relying_party)
        return passkey_error_reply(relying_party.error());
    std::vector<kdbxmill::SecretBytes> allowed;
    if (const auto list = public_key.find("allowCredentials"); list != public_key.end() && list->is_array()) {
        allowed = credential_descriptors(*list);
        // A list that names credentials but yields no usable id must stop here: passed on, the
        // empty vector would look just like a request without any list, which is not restricted to
        // particular credentials.
        if (!list->empty() && allowed.empty())
            return passkey_error_reply(BrowserError::NoLoginsFound);
    }
    // Built once and kept, because the same bytes are hashed for signing and returned in the
    // response; a second serialisation that differed in one byte would make the signature fail at
    // the site.
    const std::string client_data = passkey::client_data_json(passkey::webauthn_get, *challenge, start.origin.origin);
    const std::uint64_t timeout_ms = passkey_timeout(public_key);

    const auto candidates = in_vault(host, [&](vault::OpenVault& vault) {
        return sign_in_candidates(vault.database(), *relying_party, allowed, start.client);
    });
    if (!candidates)
        return passkey_error_reply(BrowserError::DatabaseNotOpened);
    if (candidates->empty())
        return passkey_error_reply(BrowserError::NoLoginsFound);

    const std::atomic<bool>& cancelled = *connection.cancelled;
    const std::optional<std::string> chosen =
        host.ask_passkey_sign_in(*relying_party, start.origin.origin, *candidates, timeout_ms, cancelled);
    // The cancel flag is read after the prompt returns, so a choice made just as the request was
    // cancelled signs nothing.
    if (!chosen || !is_offered(*candidates, *chosen) || cancelled.load())
        return passkey_error_reply(BrowserError::PasskeysRequestCanceled);

    const auto hash = vault::secret_sha256({reinterpret_cast<const std::uint8_t*>(client_data.data()), client_data.size()});
    // Looks the entry up again by its id and passes the client along, since the entry may have
    // been edited or removed, or the vault locked, during the prompt.
    auto assertion = in_vault(host, [&](vault::OpenVault& vault) {
        return sign_with_entry(vault.database(), *chosen, *relying_party, hash.span(), start.client);
    });
    if (!assertion)
        return passkey_error_reply(BrowserError::DatabaseNotOpened);
    // The vault was open but signing gave no assertion, which is told apart from a closed
    // database.
    if (!*assertion)
        return passkey_error_reply(BrowserError::UnknownPasskeysError);
    return json_object_of("response", assertion_response(client_data, **assertion));
}

}  // namespace tarnwick::browser
