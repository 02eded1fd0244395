#pragma once
// The questions that come from outside the main window: an SSH client's signing request, a web
// page's passkey request and a browser extension's pairing request, with the words and key rules
// of the prompt window.
#include "logic/decode.hpp"
#include "logic/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ui {

struct Terminal {
    std::optional<std::string> shell, device;
};

struct Peer {
    std::optional<std::uint64_t> pid;
    std::optional<std::string> program, parent;
    std::optional<Terminal> terminal;
};

struct Route {
    std::optional<std::string> destination;
    std::vector<std::string> through;
};

// The application numbers its questions; the number comes back with the answer.
struct SshQuestion {
    std::uint64_t id = 0;
    Peer peer;
    std::string title, comment, source;
    std::uint64_t timeout_ms = 0;
    std::optional<Route> route;
};

struct PasskeyCandidate {
    std::string entry_id, title, username;
    bool has_passkey = false;
};

struct PasskeyPrompt {
    std::uint64_t id = 0;
    std::string kind, relying_party, origin;
    std::optional<std::string> username;
    std::vector<PasskeyCandidate> candidates;
    std::uint64_t timeout_ms = 0;
};

struct PromptQuestion {
    std::string kind;  // "ssh" or "passkey"
    SshQuestion ssh;
    PasskeyPrompt passkey;
    bool is_ssh() const { return kind == "ssh"; }
    std::uint64_t timeout_ms() const { return is_ssh() ? ssh.timeout_ms : passkey.timeout_ms; }
};

// "new", or the entry to use.
struct PasskeyChoice {
    std::optional<std::string> entry;
    bool operator==(const PasskeyChoice&) const = default;
};
Json to_json(const PasskeyChoice& choice);

struct PairingPrompt {
    std::uint64_t id = 0;
    std::string database;
    std::optional<std::string> taken;
};

void decode_value(const Json& j, Terminal& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Peer& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, Route& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, SshQuestion& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, PasskeyCandidate& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, PasskeyPrompt& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, PromptQuestion& out, std::string_view path, DecodeError& err);
void decode_value(const Json& j, PairingPrompt& out, std::string_view path, DecodeError& err);

std::string program_name(const Peer& peer);
std::string who(const Peer& peer);
std::string route_line(const Route& route);
std::string lasts(const Peer& peer);
std::string passkey_title(const PasskeyPrompt& prompt);
std::string row_label(const PasskeyPrompt& prompt, const PasskeyChoice& option);
std::vector<PasskeyChoice> options(const PasskeyPrompt& prompt);
std::optional<PasskeyChoice> moved(const std::vector<PasskeyChoice>& options,
                                   const std::optional<PasskeyChoice>& current, int step);

enum class Press { Deny, Allow, Up, Down };
// What a key does in the prompt window; nothing unless armed and not a repeat. The modifier is
// Ctrl or Meta.
std::optional<Press> press_for(std::string_view key, bool modifier, bool repeat, bool armed);

// Whole seconds left, rounded up, never below 0.
std::uint64_t seconds_left(std::int64_t ms_left);

}  // namespace tarnwick::ui
