#include "shell/gtk/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::app::gtk {

namespace {

std::string js_string(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key lives only inside this closure; the page's scripts reach the bridge through the frozen
// object, never the key itself. The focus reports let the window decide keys that a text field
// of the page keeps for itself (copying, deleting a word) before menu accelerators see them.
constexpr std::string_view bridge_body = R"JS(
  'use strict';
  const handlers = window.webkit.messageHandlers;
  const bridge = handlers.tarnwick;
  const listeners = new Map();
  let next_listener = 1;
  function call(cmd, text) {
    return bridge.postMessage([key, String(cmd), text]).catch(
      (error) => { throw (error && typeof error.message === 'string' ? error.message : error); });
  }
  function invoke(cmd, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return call(cmd, text).then((reply) => JSON.parse(reply));
  }
  // The page's module writes its arguments and reads its replies as JSON text: a reply of ten
  // thousand rows reaches it as the text it came as, without a tree of objects made and written
  // out again on the way.
  function invokeText(cmd, text) {
    if (typeof text !== 'string') return Promise.reject('the arguments must be JSON text');
    return call(cmd, text);
  }
  function listen(event, handler) {
    if (!events) return Promise.reject(refused);
    const id = next_listener++;
    listeners.set(id, { event, handler });
    return Promise.resolve(() => { listeners.delete(id); });
  }
  function emit(event, payload_text) {
    const payload = JSON.parse(payload_text);
    for (const listener of Array.from(listeners.values())) {
      if (listener.event !== event) continue;
      try { listener.handler({ event, payload }); } catch (error) { console.error(error); }
    }
  }
  Object.defineProperty(window, '__TARNWICK__', { value: Object.freeze({ invoke, invokeText, listen }) });
  Object.defineProperty(window, '__tarnwick_emit', { value: emit });
  function editable(element) {
    if (!element) return false;
    if (element.isContentEditable) return true;
    if (element.tagName === 'TEXTAREA') return !element.readOnly && !element.disabled;
    if (element.tagName !== 'INPUT') return false;
    const kinds = ['text', 'password', 'search', 'url', 'email', 'tel', 'number'];
    return kinds.includes(element.type) && !element.readOnly && !element.disabled;
  }
  let reported = false;
  function report() {
    const now = editable(document.activeElement);
    if (now === reported) return;
    reported = now;
    handlers.tarnwickFocus.postMessage(now);
  }
  document.addEventListener('focusin', report, true);
  document.addEventListener('focusout', () => setTimeout(report, 0), true);
)JS";

}  // namespace

std::string bridge_script(std::string_view command_key, bool events)
{
    return "(function () {\n  const key = " + js_string(command_key) + ";\n  const events = " +
           (events ? "true" : "false") + ";\n  const refused = " + js_string(listen_refused_text) + ";" +
           std::string(bridge_body) + "})();\n";
}

std::string emit_call(std::string_view event, std::string_view payload_json)
{
    return std::string(emit_function) + "(" + js_string(event) + ", " + js_string(payload_json) + ");";
}

}  // namespace tarnwick::app::gtk
