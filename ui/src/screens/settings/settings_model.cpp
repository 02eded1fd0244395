/*
 * Turns back-end replies into settings state, and an edited draft back into commands. The
 * decode_value overloads check the state words, so the functions that derive texts can branch on a
 * known set. A draft goes the other way: dirty compares it with what was loaded, save_steps lists
 * its commands, and mark_saved makes the edited values the loaded ones. Nothing here sends or
 * draws anything; the order of the list is the order in which the commands are meant to go out.
 */
#include "screens/settings/settings_model.hpp"

#include "logic/format.hpp"

namespace tarnwick::ui {

// Named, not anonymous: the logic is also compiled as one unit.
namespace settings_texts {

constexpr std::string_view limit_too_low =
    "Memory is not locked: the system lets this app lock {} and it needs room for the whole process and more. "
    "Raise the limit (a memlock line in /etc/security/limits.d for your user, then log in again; or LimitMEMLOCK= in "
    "a systemd unit; or setcap cap_ipc_lock+ep on the program itself, which does not reach an AppImage's inner "
    "program) and save again.";
constexpr std::string_view refused = "Memory is not locked: the system refused (error {}).";
constexpr std::string_view unsupported = "Locking memory is not offered here.";
constexpr std::string_view no_memory = "no memory";

// 9007199254740991. From 2^53 on, a double can no longer tell neighbouring whole numbers apart.
constexpr std::uint64_t max_exact = (std::uint64_t{1} << 53) - 1;

}  // namespace settings_texts

namespace STX = settings_texts;

void decode_value(const Json& j, BrowserStatus& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("enabled", out.enabled);
    f.req("holder", out.holder);
    // Tested only while f is ok, so that a missing or mistyped member keeps its own error and is
    // not reported as an unknown holder.
    if (f.ok() && out.holder != "ours" && out.holder != "keepassxc" && out.holder != "other" && out.holder != "nothing")
        unknown_variant(err, join_path(path, "holder"), "holder", out.holder);
}

void decode_value(const Json& j, MemoryLock& out, std::string_view path, DecodeError& err)
{
    // The tag comes first because it decides which other member is read; a number that does not
    // belong to the state keeps its default.
    out.state = read_tag(j, "state", path, err);
    if (err.failed())
        return;
    Fields f(j, path, err);
    if (out.state == "limit_too_low")
        f.opt("limit_kib", out.limit_kib);
    else if (out.state == "failed")
        f.req("errno", out.error_number);
    else if (out.state != "off" && out.state != "locked" && out.state != "unsupported")
        unknown_variant(err, path, "state", out.state);
}

void decode_value(const Json& j, SshStatus& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("socket", out.socket);
    f.or_default("keys", out.keys);
}

std::optional<std::string> memory_problem(const MemoryLock& lock)
{
    if (lock.state == "limit_too_low") {
        // A limit of 64 reads as "64 KiB" in the sentence, a missing one as "no memory".
        std::string amount = lock.limit_kib ? std::to_string(*lock.limit_kib) + " KiB" : std::string(STX::no_memory);
        return fill(STX::limit_too_low, {amount});
    }
    if (lock.state == "failed")
        return fill(STX::refused, {std::to_string(lock.error_number)});
    if (lock.state == "unsupported")
        return std::string(STX::unsupported);
    return std::nullopt;
}

std::string_view holder_line(std::string_view holder)
{
    if (holder == "ours")
        return "Firefox starts Tarnwick.";
    if (holder == "keepassxc")
        return "Firefox starts KeePassXC. Turn its browser integration off in KeePassXC, or it takes this back.";
    if (holder == "other")
        return "Firefox starts something else.";
    return "Firefox has no KeePassXC-Browser host.";
}

bool unlock_on(const UnlockState& state)
{
    // Here the state word does not tell whether quick unlock is on, so the separate flag does. Any
    // other word counts as on unless it is one of the two refusals below, and so would a newly
    // added one.
    if (state.state == "unavailable")
        return state.on;
    return state.state != "not_offered" && state.state != "declined";
}

std::optional<std::uint64_t> parse_whole(std::string_view text)
{
    return parse_clamped(text, 0, STX::max_exact);
}

std::string ssh_export_line(std::string_view socket)
{
    // The quotes keep a socket path with spaces one word for the shell.
    return "export SSH_AUTH_SOCK=\"" + std::string(socket) + "\"";
}

std::uint64_t setting_number(const Json& settings, std::string_view key)
{
    const Json* v = settings.find(key);
    // Negative numbers are turned away before the cast, because converting one to an unsigned type
    // is undefined. A fraction is cut off: 2.9 gives 2.
    if (!v || !v->is_number() || v->as_number() < 0)
        return 0;
    return static_cast<std::uint64_t>(v->as_number());
}

bool setting_flag(const Json& settings, std::string_view key)
{
    const Json* v = settings.find(key);
    return v && v->is_bool() && v->as_bool();
}

Json with_current(Json edited, const Json& current)
{
    // A key that current lacks leaves the edited value as it was.
    for (auto key : kept_elsewhere)
        if (const Json* v = current.find(key))
            edited.set(key, *v);
    return edited;
}

bool SettingsDraft::dirty() const
{
    // Comparing optionals makes none differ from any value, false included.
    return edited != saved || autostart != autostart_loaded || browser != browser_loaded ||
           quick_unlock != quick_unlock_loaded;
}

void SettingsDraft::mark_saved()
{
    saved = edited;
    autostart_loaded = autostart;
    browser_loaded = browser;
    quick_unlock_loaded = quick_unlock;
}

std::vector<SaveStep> save_steps(const SettingsDraft& draft, const std::optional<MemoryLock>& known_lock,
                                 const std::optional<std::string>& open_path)
{
    std::vector<SaveStep> steps;
    if (!draft.edited)
        return steps;
    // Sent even if only another value, such as autostart, was changed.
    steps.push_back({"config_set", Json::object({{"settings", *draft.edited}})});
    // An unknown value is skipped, since there is nothing to send. Loaded false and edited true
    // gives enabled true.
    if (draft.autostart && draft.autostart != draft.autostart_loaded)
        steps.push_back({"autostart_set", Json::object({{"enabled", *draft.autostart}})});
    if (draft.browser && draft.browser != draft.browser_loaded)
        steps.push_back({"browser_set", Json::object({{"enabled", *draft.browser}})});
    if (open_path && draft.quick_unlock && draft.quick_unlock != draft.quick_unlock_loaded)
        steps.push_back({"unlock_set", Json::object({{"path", *open_path}, {"on", *draft.quick_unlock}})});
    // Reads the edited flag itself, not its difference from saved: with locking on, the check is
    // added as long as the lock state is unknown or "off".
    if (setting_flag(*draft.edited, "lock_memory") && (!known_lock || known_lock->state == "off"))
        steps.push_back({"memory_lock_status", Json::object()});
    return steps;
}

}  // namespace tarnwick::ui
