// The command bridge: the page posts [key, command, sealed arguments] to the "tarnwick" script
// message handler and receives the sealed reply through the message's own reply. The seal
// (shell/bridge_seal.hpp) is made by a handshake at the page's start; the engine's buffers of the
// messages, in this process and in the page's, hold only ciphertext under a key that the next lock
// wipes.

#include <botan/base64.h>
#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "shell/bridge_seal.hpp"
#include "shell/gtk/command_key.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app::gtk {

struct CommandReply::State {
    GtkShell::Impl* shell = nullptr;
    GlibRef<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply;
    // The session the call was opened in, and the call's counter: the reply's nonce.
    std::shared_ptr<BridgeSeal> seal;
    std::uint64_t counter = 0;
    std::atomic<bool> answered = false;

    // Exactly one answer reaches the page; later ones are dropped.
    bool claim() { return !answered.exchange(true); }
};

namespace {

// Refusals of calls that were never opened: their texts are the bridge's own, never a secret.
void refuse(WebKitScriptMessageReply* reply, const std::string& text)
{
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The answer as the engine's text: made from its bytes, base64 and so ASCII, it is stored a byte a
// character as it is. jsc_value_new_string widened every character to two bytes first, which for
// a reply of ten thousand rows was a copy of megabytes more on the main thread.
void return_text(WebKitScriptMessageReply* reply, JSCContext* values, const std::string& text)
{
    g_autoptr(GBytes) bytes = g_bytes_new_static(text.data(), text.size());
    g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(values, bytes);
    webkit_script_message_reply_return_value(reply, value);
}

// The answer is sealed on the main thread, where the sessions live, and leaves as the text "v"
// (a value) or "e" (an error's text) and the ciphertext in base64. The plain text is wiped once
// sealed. A session renewed meanwhile has no page left to answer.
void deliver(const std::shared_ptr<CommandReply::State>& state, bool error, kdbxmill::SecretBytes text)
{
    auto plain = std::make_shared<kdbxmill::SecretBytes>(std::move(text));
    state->shell->on_main([state, error, plain] {
        if (!state->seal || state->seal->wiped()) {
            refuse(state->reply.get(), "the page's bridge was renewed before the reply");
            return;
        }
        const std::vector<std::uint8_t> sealed = state->seal->seal(state->counter, error, plain->span());
        plain->clear();
        const std::string answer = (error ? "e" : "v") + Botan::base64_encode(sealed);
        return_text(state->reply.get(), state->shell->values.get(), answer);
    });
}

// The text of one string element of the posted array, or none. The elements are the key, the
// command's name and the sealed arguments: none of them is a secret.
std::optional<std::string> element_text(JSCValue* array, guint index)
{
    g_autoptr(JSCValue) element = jsc_value_object_get_property_at_index(array, index);
    if (!jsc_value_is_string(element))
        return std::nullopt;
    g_autofree gchar* raw = jsc_value_to_string(element);
    return std::string(raw);
}

std::optional<std::vector<std::uint8_t>> from_base64(const std::string& text)
{
    try {
        const Botan::secure_vector<std::uint8_t> bytes = Botan::base64_decode(text);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool own_document(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri && g_str_has_prefix(uri, "tarnwick:");
}

void open_link_command(ShellWindow& window, const kdbxmill::SecretBytes& args, CommandReply reply);

// A new page's handshake: its session replaces the window's earlier one, which is wiped.
void handshake(ShellWindow& window, const std::string& page_key, WebKitScriptMessageReply* reply)
{
    const std::optional<std::vector<std::uint8_t>> key = from_base64(page_key);
    if (!key) {
        refuse(reply, "the bridge's handshake was refused: the page's key is not base64");
        return;
    }
    auto accepted = BridgeSeal::accept(*key);
    if (!accepted) {
        refuse(reply, "the bridge's handshake was refused: " + accepted.error());
        return;
    }
    if (window.seal)
        window.seal->wipe();
    window.seal = std::make_shared<BridgeSeal>(std::move(accepted->seal));
    return_text(reply, window.shell->values.get(), Botan::base64_encode(accepted->answer));
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);

    // Only a document of the application's own scheme that carries this run's key may call.
    std::optional<std::string> key, name, sealed;
    if (jsc_value_is_array(message)) {
        key = element_text(message, 0);
        name = element_text(message, 1);
        sealed = element_text(message, 2);
    }
    if (!own_document(window->view) || !key || !same_key(*key, window->shell->key)) {
        refuse(raw_reply, "this page may not call commands");
        return TRUE;
    }
    if (!name || !sealed) {
        refuse(raw_reply, "a command call needs a name and arguments");
        return TRUE;
    }
    if (*name == handshake_name) {
        handshake(*window, *sealed, raw_reply);
        return TRUE;
    }
    // What does not open never reaches a command.
    if (!window->seal) {
        refuse(raw_reply, fmt::format("the call of {} was refused: the page made no handshake", *name));
        return TRUE;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = from_base64(*sealed);
    if (!bytes) {
        refuse(raw_reply, fmt::format("the call of {} was refused: the sealed call is not base64", *name));
        return TRUE;
    }
    auto opened = window->seal->open(*name, *bytes);
    if (!opened) {
        refuse(raw_reply, fmt::format("the call of {} was refused: {}", *name, opened.error()));
        return TRUE;
    }

    auto state = std::make_shared<CommandReply::State>();
    state->shell = window->shell;
    state->reply.reset(webkit_script_message_reply_ref(raw_reply));
    state->seal = window->seal;
    state->counter = opened->counter;
    CommandReply reply(state);
    if (*name == "plugin:opener|open_url") {
        open_link_command(*window, opened->args, std::move(reply));
        return TRUE;
    }
    const auto& invoke = window->shell->hooks.invoke;
    const std::string command = *name;
    if (!invoke || !invoke(CommandCall{std::move(*name), std::move(opened->args), window->label}, reply))
        reply.reject(command_not_found_text(command));
    return TRUE;
}

// This older signal hands over a JavaScript result holding the value.
void on_focus_report(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    if (own_document(window->view))
        window->text_field_focused = jsc_value_to_boolean(webkit_javascript_result_get_js_value(message));
}

// The link opener's one command: http and https addresses go to the desktop's browser. Prompt
// windows have no use for it and are refused.
void open_link_command(ShellWindow& window, const kdbxmill::SecretBytes& args, CommandReply reply)
{
    if (window.label.starts_with("prompt-")) {
        reply.reject("this window may not open links");
        return;
    }
    g_autoptr(JSCValue) parsed = jsc_value_new_from_json(window.shell->values.get(), std::string(args.view()).c_str());
    std::optional<std::string> url;
    if (parsed && jsc_value_is_object(parsed)) {
        g_autoptr(JSCValue) field = jsc_value_object_get_property(parsed, "url");
        if (jsc_value_is_string(field)) {
            g_autofree gchar* text = jsc_value_to_string(field);
            url = text;
        }
    }
    if (!url) {
        reply.reject("invalid args `url` for command `plugin:opener|open_url`: expected a string");
        return;
    }
    if (!url->starts_with("https://") && !url->starts_with("http://")) {
        reply.reject(fmt::format("only http and https links may be opened, not {}", *url));
        return;
    }
    window.shell->open_link(*url);
    reply.resolve("null");
}

}  // namespace

CommandReply::~CommandReply()
{
    if (state_ && state_->claim())
        deliver(state_, true, kdbxmill::SecretBytes(std::string_view("the command ended without an answer")));
}

bool CommandReply::pending() const
{
    return state_ && !state_->answered;
}

void CommandReply::resolve(std::string json)
{
    // Every reply's bytes go the one wiping way, whatever they carry.
    kdbxmill::SecretBytes bytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    kdbxmill::secure_wipe(json.data(), json.size());
    resolve(std::move(bytes));
}

void CommandReply::resolve(kdbxmill::SecretBytes json)
{
    if (!state_ || !state_->claim())
        return;
    deliver(state_, false, std::move(json));
}

void CommandReply::reject(std::string text)
{
    if (!state_ || !state_->claim())
        return;
    // An error's text may quote what the call carried: it goes sealed and wiped like a value.
    kdbxmill::SecretBytes bytes(std::string_view{text});
    kdbxmill::secure_wipe(text.data(), text.size());
    deliver(state_, true, std::move(bytes));
}

void connect_bridge(ShellWindow& window, WebKitUserContentManager* scripts)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts, bridge_handler_name, nullptr);
    webkit_user_content_manager_register_script_message_handler(scripts, focus_handler_name);
    g_signal_connect(scripts, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_command), &window);
    g_signal_connect(scripts, "script-message-received::tarnwickFocus", G_CALLBACK(on_focus_report), &window);
}

}  // namespace tarnwick::app::gtk
