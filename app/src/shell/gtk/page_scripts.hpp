#pragma once
// The scripts the shell puts into each of the application's own documents before the page's
// scripts run: the bridge object window.__TARNWICK__ (invoke and listen) carrying this run's
// command key in a closure, and a window's globals.
//
// The page's side of the bridge:
//   window.__TARNWICK__.invoke(name, args) -> Promise: resolves to the command's reply (a JSON
//       value), rejects with the error's display text (a string).
//   window.__TARNWICK__.listen(event, handler) -> Promise of an unlisten function; the handler
//       receives {event, payload}, payload being the event's JSON value (null when it has none).

#include <string>
#include <string_view>

namespace tarnwick::app::gtk {

// Names of the script-message handlers the scripts post to.
inline constexpr const char* bridge_handler_name = "tarnwick";
inline constexpr const char* focus_handler_name = "tarnwickFocus";
// The command name of the bridge's handshake (shell/bridge_seal.hpp); no command of the table has it.
inline constexpr std::string_view handshake_name = "bridge|handshake";
// Every answer of the shell reaches the page as the text of a rejection that begins with this mark
// (see bridge.cpp for why); a rejection without it is a refusal of the bridge's own.
inline constexpr std::string_view answer_mark = "tarnwick-answer:";
// The function that delivers an event to a page: __tarnwick_emit(name, payload JSON text).
inline constexpr std::string_view emit_function = "window.__tarnwick_emit";

// Without `events` the page's listen is refused with listen_refused_text.
std::string bridge_script(std::string_view command_key, bool events = true);
inline constexpr std::string_view listen_refused_text = "this window may not listen to events";

// The call that delivers one event, as JavaScript source.
std::string emit_call(std::string_view event, std::string_view payload_json);

}  // namespace tarnwick::app::gtk
