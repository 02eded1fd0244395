// The actions that need no vault work of their own: the database hash, locking, a generated
// password.
#include "browser/actions.hpp"
#include "generate/password.hpp"

namespace tarnwick::browser {

ActionResult action_get_database_hash(ConnectionState&, BrowserHost&, const RequestContext& request)
{
    return json_object_of("hash", json_text(request.database_hash));
}

ActionResult action_lock_database(ConnectionState&, BrowserHost& host, const RequestContext&)
{
    // The lock routine broadcasts the lock, which reaches this client after this reply.
    host.lock_vault();
    return Json(Json::value_t::object);
}

ActionResult action_generate_password(ConnectionState&, BrowserHost&, const RequestContext&)
{
    const generate::GeneratorRecipe recipe{.length = 20, .lower = true, .upper = true, .digits = true,
                                       .symbols = false, .exclude_ambiguous = false};
    auto password = generate::generate_password(recipe);
    if (!password)
        return kdbxmill::fail(BrowserError::ActionCancelledOrDenied);
    return json_object_of("password", json_text(password->view()));
}

}  // namespace tarnwick::browser
