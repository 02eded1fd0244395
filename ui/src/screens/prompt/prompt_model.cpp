/*
 * Decodes the prompts' JSON and derives from it the sentences, choices and key actions that the
 * prompt dialogs use. The decoders fill one record each and report trouble through DecodeError;
 * the other functions take those records and keep no state, so the window passes in its choice and
 * whether it is armed. options() sets the order of the list, moved() steps through that same order
 * and row_label() names its rows.
 */
#include "screens/prompt/prompt_model.hpp"

#include "logic/format.hpp"

#include <algorithm>

namespace tarnwick::ui {

Json to_json(const PasskeyChoice& choice)
{
    // A chosen entry becomes an object such as {"entry": id}, a new one the bare string "new".
    return choice.entry ? Json::object({{"entry", *choice.entry}}) : Json("new");
}

void decode_value(const Json& j, Terminal& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.opt("shell", out.shell);
    f.opt("device", out.device);
}

void decode_value(const Json& j, Peer& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.opt("pid", out.pid);
    f.opt("program", out.program);
    f.opt("parent", out.parent);
    f.opt("terminal", out.terminal);
}

void decode_value(const Json& j, Route& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.opt("destination", out.destination);
    f.or_default("through", out.through);
}

void decode_value(const Json& j, SshQuestion& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("peer", out.peer);
    f.req("title", out.title);
    f.req("comment", out.comment);
    f.req("source", out.source);
    f.req("timeout_ms", out.timeout_ms);
    // The route is the one part of an SSH question that may be missing; without it the window
    // leaves its line out.
    f.opt("route", out.route);
}

void decode_value(const Json& j, PasskeyCandidate& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("entry_id", out.entry_id);
    f.req("title", out.title);
    f.or_default("username", out.username);
    f.or_default("has_passkey", out.has_passkey);
}

void decode_value(const Json& j, PasskeyPrompt& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("kind", out.kind);
    f.req("relying_party", out.relying_party);
    f.req("origin", out.origin);
    f.opt("username", out.username);
    f.or_default("candidates", out.candidates);
    f.req("timeout_ms", out.timeout_ms);
}

void decode_value(const Json& j, PromptQuestion& out, std::string_view path, DecodeError& err)
{
    // Read first because it decides which record "question" is decoded into; the other record
    // keeps its defaults. An unknown kind is an error.
    out.kind = read_tag(j, "kind", path, err);
    if (err.failed())
        return;
    Fields f(j, path, err);
    if (out.kind == "ssh")
        f.req("question", out.ssh);
    else if (out.kind == "passkey")
        f.req("question", out.passkey);
    else
        unknown_variant(err, path, "kind", out.kind);
}

void decode_value(const Json& j, PairingPrompt& out, std::string_view path, DecodeError& err)
{
    Fields f(j, path, err);
    f.req("id", out.id);
    f.req("database", out.database);
    f.opt("taken", out.taken);
}

std::string program_name(const Peer& peer)
{
    if (!peer.program)
        return "An unknown program";
    // Without a slash rfind() returns npos, and adding 1 wraps it to 0, so the whole text is kept:
    // both "/usr/bin/ssh" and "ssh" give "ssh".
    return std::string(std::string_view(*peer.program).substr(peer.program->rfind('/') + 1));
}

// Builds the text from the inside out. Program "/usr/bin/ssh", parent "make", shell "zsh" and
// device "pts/3" give "ssh (started by make) in this terminal (zsh, pts/3)"; a terminal with
// neither detail drops the last brackets.
std::string who(const Peer& peer)
{
    std::string text = program_name(peer);
    if (peer.parent)
        text = fill("{} (started by {})", {text, *peer.parent});
    if (peer.terminal) {
        std::string known;
        for (const auto& part : {peer.terminal->shell, peer.terminal->device})
            if (part)
                known += (known.empty() ? "" : ", ") + *part;
        text = known.empty() ? fill("{} in this terminal", {text}) : fill("{} in this terminal ({})", {text, known});
    }
    return text;
}

std::string route_line(const Route& route)
{
    std::string hops;
    // The hops "a" and "b" read "a, then b", in the order they arrived.
    for (const auto& hop : route.through)
        hops += (hops.empty() ? "" : ", then ") + hop;
    return route.destination ? fill("For {}, forwarded through {}.", {*route.destination, hops})
                             : fill("Forwarded through {}.", {hops});
}

std::string lasts(const Peer& peer)
{
    return peer.terminal ? "Allowed, this terminal may use this key until the app locks."
                         : "Allowed, it may use this key until it exits.";
}

std::string passkey_title(const PasskeyPrompt& prompt)
{
    // Any kind other than "create" is treated as a sign-in, here and in row_label() and options().
    return prompt.kind == "create" ? "Create a passkey" : "Sign in with a passkey";
}

std::string row_label(const PasskeyPrompt& prompt, const PasskeyChoice& option)
{
    if (!option.entry)
        return "New entry";
    for (const auto& c : prompt.candidates) {
        if (c.entry_id != *option.entry)
            continue;
        if (prompt.kind != "create")
            return fill("{} ({})", {c.title, c.username});
        // Warns when the entry already has a passkey, since adding one replaces it.
        return fill(c.has_passkey ? "Add to {} ({}), replacing its passkey" : "Add to {} ({})", {c.title, c.username});
    }
    // Reached when no candidate has the option's id; the row is then blank.
    return {};
}

std::vector<PasskeyChoice> options(const PasskeyPrompt& prompt)
{
    std::vector<PasskeyChoice> out;
    for (const auto& c : prompt.candidates)
        out.push_back(PasskeyChoice{c.entry_id});
    // "New entry" comes last, so the window preselects it only when there are no candidates.
    if (prompt.kind == "create")
        out.push_back(PasskeyChoice{});
    return out;
}

std::optional<PasskeyChoice> moved(const std::vector<PasskeyChoice>& options,
                                   const std::optional<PasskeyChoice>& current, int step)
{
    if (options.empty())
        return std::nullopt;
    // No current choice, or one not in the list, counts as the first row: a step down then gives
    // the second row, a step up the first.
    long p = 0;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (current && options[i] == *current)
            p = static_cast<long>(i);
    long last = static_cast<long>(options.size()) - 1;
    // Stops at the ends instead of wrapping: from the last of three rows, down gives min(3, 2),
    // which is 2. The sum is signed because a step up from 0 is -1.
    long next = std::min(std::max(p + step, 0L), last);
    return options[static_cast<std::size_t>(next)];
}

std::optional<Press> press_for(std::string_view key, bool modifier, bool repeat, bool armed)
{
    // Comes before the key is looked at, so a key held down from earlier cannot answer or move the
    // choice.
    if (!armed || repeat)
        return std::nullopt;
    if (key == "Escape" && !modifier)
        return Press::Deny;
    // Allow needs the modifier with Enter, while Deny is plain Escape.
    if (key == "Enter" && modifier)
        return Press::Allow;
    if (key == "ArrowUp" && !modifier)
        return Press::Up;
    if (key == "ArrowDown" && !modifier)
        return Press::Down;
    return std::nullopt;
}

std::uint64_t seconds_left(std::int64_t ms_left)
{
    if (ms_left <= 0)
        return 0;
    // Rounds up, so 1 and 1000 ms both give 1 and 1001 gives 2. Zero therefore means that the time
    // is over, which tick() relies on to deny.
    return static_cast<std::uint64_t>((ms_left + 999) / 1000);
}

}  // namespace tarnwick::ui
