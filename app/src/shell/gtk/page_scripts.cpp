/*
 * Builds the JavaScript that joins a page to the shell: one script that sets up the bridge, and
 * short calls that deliver events to it. In the page, a call's arguments become JSON text, wait
 * for the key agreement, are encrypted under a fresh counter and posted; the reply comes back as a
 * marked rejection and is decrypted with that same counter. Events travel the other way, as script
 * text that calls a function by name, so the bridge script must have run in the page first.
 * Whatever C++ puts into either text passes through one quoting helper or is a fixed piece of
 * script.
 */
#include "shell/gtk/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_seal.hpp"

namespace tarnwick::app::gtk {

namespace {

// Returns the text with its surrounding quotes, ready to stand as a JavaScript string literal,
// since a JSON string is one too: the three characters a"b come out as "a\"b". Quotes, backslashes
// and line breaks inside the text therefore cannot end the literal early, and empty text gives a
// valid empty literal.
std::string js_string(std::string_view text)
{
    // The parentheses matter: with braces, nlohmann::json may build a one-element array instead of
    // a string. The replace handler turns invalid UTF-8 into U+FFFD, where the default handler
    // would throw. An indent of -1 keeps the output compact, and the false leaves non-ASCII
    // characters as they are.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The key lives only inside this closure; the page's scripts reach the bridge through the frozen
// object, never the key itself. The focus reports let the window decide keys that a text field
// of the page keeps for itself (copying, deleting a word) before menu accelerators see them.
//
// Every call's arguments and every reply cross sealed (shell/bridge_seal.hpp): at start the page
// makes an ECDH key pair whose private half cannot be read out, sends the public half and derives
// the AES-GCM key from the shell's answer. Calls made before that wait for it, and go out one
// after another so that their counters arrive in order.
constexpr std::string_view bridge_body = R"JS(
  'use strict';
  const handlers = window.webkit.messageHandlers;
  const bridge = handlers.tarnwick;
  const listeners = new Map();
  let next_listener = 1;
  const subtle = window.crypto && window.crypto.subtle;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const curve = { name: 'ECDH', namedCurve: 'P-256' };
  const message_of = (error) => (error && typeof error.message === 'string' ? error.message : error);
  // The shell's answers arrive as rejections marked as answers; any other rejection is a refusal,
  // and a plain value (the engine's own when the shell gave none) is no answer.
  const answer_of = (posted) => posted.then(() => { throw 'the shell gave no answer'; }, (error) => {
    const text = message_of(error);
    if (typeof text === 'string' && text.startsWith(answer_mark)) return text.substring(answer_mark.length);
    throw text;
  });
  // The engine's own codec where it has one: a reply of ten thousand rows is megabytes of base64,
  // which atob and a loop over its characters read through two copies more.
  const native_base64 = typeof Uint8Array.fromBase64 === 'function' &&
    typeof Uint8Array.prototype.toBase64 === 'function';
  function to_base64(bytes) {
    if (native_base64) return bytes.toBase64();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function from_base64(text) {
    if (native_base64) return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function nonce(direction, counter) {
    const bytes = new Uint8Array(12);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, direction);
    view.setBigUint64(4, BigInt(counter));
    return bytes;
  }
  const sealing = (async () => {
    if (!subtle) throw 'the page has no WebCrypto to seal its calls with';
    const pair = await subtle.generateKey(curve, false, ['deriveBits']);
    const own = new Uint8Array(await subtle.exportKey('raw', pair.publicKey));
    const answer = from_base64(await answer_of(bridge.postMessage([key, handshake, to_base64(own)])));
    const shell_key = await subtle.importKey('raw', answer.subarray(0, 65), curve, false, []);
    const shared = await subtle.deriveBits({ name: 'ECDH', public: shell_key }, pair.privateKey, 256);
    const base = await subtle.importKey('raw', shared, 'HKDF', false, ['deriveKey']);
    return subtle.deriveKey({ name: 'HKDF', hash: 'SHA-256', salt: answer.subarray(65), info: encoder.encode(info) },
                            base, { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  })();
  sealing.catch((error) => console.error('the bridge has no seal:', message_of(error)));
  let counter = 0;
  let sending = Promise.resolve();
  async function open(seal, n, answer) {
    if (typeof answer !== 'string' || (answer[0] !== 'v' && answer[0] !== 'e')) throw 'the reply is not sealed';
    const error = answer[0] === 'e';
    let plain;
    try {
      plain = await subtle.decrypt(
        { name: 'AES-GCM', iv: nonce(2, n), additionalData: encoder.encode(error ? 'error' : 'value') }, seal,
        from_base64(answer.substring(1)));
    } catch (_) {
      throw 'the reply does not open';
    }
    const text = decoder.decode(plain);
    if (error) throw text;
    return text;
  }
  function call(cmd, text) {
    const name = String(cmd);
    // The counter is taken in the order of the calls once the seal is there; the calls made
    // together are encrypted side by side (each encryption is a trip to WebKit's crypto thread and
    // back, a wait of milliseconds while the page starts), and only the posts wait for the one
    // before, so that the counters still arrive in order.
    const sealed = sealing.then((seal) => {
      const n = ++counter;
      return subtle.encrypt({ name: 'AES-GCM', iv: nonce(1, n), additionalData: encoder.encode(name) }, seal,
                            encoder.encode(text)).then((bytes) => ({ seal, n, bytes: new Uint8Array(bytes) }));
    });
    const posted = sending.then(() => sealed).then(({ seal, n, bytes }) => {
      const message = new Uint8Array(8 + bytes.length);
      new DataView(message.buffer).setBigUint64(0, BigInt(n));
      message.set(bytes, 8);
      // Wrapped, so that the chain waits for the posting and not for the reply.
      return { seal, n, reply: answer_of(bridge.postMessage([key, name, to_base64(message)])) };
    });
    sending = posted.then(() => undefined, () => undefined);
    return posted.then(({ seal, n, reply }) => reply.then((answer) => open(seal, n, answer)),
                       (error) => { throw message_of(error); });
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

// Run this once per document: the window properties it defines cannot be redefined, so a second
// run throws. The first call takes counter 1 and is encrypted with a nonce of direction 1 and
// counter 1; its message is 8 big-endian counter bytes, then the ciphertext. Its reply opens with
// direction 2 and counter 1, so the two directions never share a nonce under their common key. The
// command name is authenticated with the arguments, and the reply's leading v or e with the reply.
// The handshake is not retried: if it fails, every call rejects with its error, while one failed
// post does not hold up later calls.
std::string bridge_script(std::string_view command_key, bool events)
{
    // The constants declared here are the names the body uses freely, so renaming one means
    // changing both places. The outer function keeps them out of the page's global scope. With
    // events false, listen rejects with the refused text and no listener is ever stored, so an
    // emitted event finds nobody. The body takes the handshake answer as 65 bytes of raw P-256
    // public key followed by the HKDF salt, and the shell must derive with the same info text to
    // reach the same key.
    return "(function () {\n  const key = " + js_string(command_key) + ";\n  const events = " +
           (events ? "true" : "false") + ";\n  const refused = " + js_string(listen_refused_text) +
           ";\n  const handshake = " + js_string(handshake_name) + ";\n  const info = " + js_string(bridge_seal_info) +
           ";\n  const answer_mark = " + js_string(answer_mark) + ";" + std::string(bridge_body) + "})();\n";
}

// The payload is already JSON, yet it is quoted again, so that the page receives text and parses
// it itself instead of running it as script. For the event saved with payload {"n":1}, the
// arguments become "saved", "{\"n\":1}". An event without data still needs valid JSON such as
// null, because JSON.parse throws on empty text.
std::string emit_call(std::string_view event, std::string_view payload_json)
{
    // The function is called by its global name because this text runs outside the bridge's
    // closure and cannot see its local names. The bridge's emit walks a copy of the listeners, so
    // a handler may unsubscribe while it runs, and one that throws is logged without stopping the
    // rest.
    return std::string(emit_function) + "(" + js_string(event) + ", " + js_string(payload_json) + ");";
}

}  // namespace tarnwick::app::gtk
