// The command bridge: the page posts [key, command, arguments JSON] to the "tarnwick" script
// message handler and receives the reply through the message's own reply.

#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "shell/gtk/command_key.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "shell/shell.hpp"

namespace tarnwick::app::gtk {

struct CommandReply::State {
    GtkShell::Impl* shell = nullptr;
    GlibRef<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply;
    std::atomic<bool> answered = false;

    // Exactly one answer reaches the page; later ones are dropped.
    bool claim() { return !answered.exchange(true); }
};

namespace {

void wipe_secret_bytes(gpointer data)
{
    delete static_cast<kdbxmill::SecretBytes*>(data);
}

// The reply's text is made from our own buffer, wiped when the script engine lets it go; the
// engine's string of it goes with the engine's heap when the pages are renewed. (Posted binary
// data does not survive the way to the page: it arrives as a plain object.)
void deliver_value(const std::shared_ptr<CommandReply::State>& state, std::unique_ptr<kdbxmill::SecretBytes> json)
{
    auto* held = json.release();
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(), wipe_secret_bytes, held);
    state->shell->on_main([state, bytes] {
        g_autoptr(GBytes) owned = bytes;
        g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(state->shell->values.get(), owned);
        webkit_script_message_reply_return_value(state->reply.get(), value);
    });
}

void deliver_error(const std::shared_ptr<CommandReply::State>& state, std::string text)
{
    state->shell->on_main([state, text = std::move(text)] {
        webkit_script_message_reply_return_error_message(state->reply.get(), text.c_str());
    });
}

// The text of one string element of the posted array, or none.
std::optional<std::string> element_text(JSCValue* array, guint index)
{
    g_autoptr(JSCValue) element = jsc_value_object_get_property_at_index(array, index);
    if (!jsc_value_is_string(element))
        return std::nullopt;
    g_autofree gchar* raw = jsc_value_to_string(element);
    return std::string(raw);
}

// The arguments may hold a password: they go from JavaScript's copy straight into a secret
// buffer, the intermediate copy wiped.
std::optional<kdbxmill::SecretBytes> element_secret(JSCValue* array, guint index)
{
    g_autoptr(JSCValue) element = jsc_value_object_get_property_at_index(array, index);
    if (!jsc_value_is_string(element))
        return std::nullopt;
    g_autoptr(GBytes) raw = jsc_value_to_string_as_bytes(element);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(raw, &size));
    kdbxmill::SecretBytes secret(std::span<const std::uint8_t>(data, size));
    if (size > 0)
        kdbxmill::secure_wipe(const_cast<std::uint8_t*>(data), size);
    return secret;
}

bool own_document(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri && g_str_has_prefix(uri, "tarnwick:");
}

void open_link_command(ShellWindow& window, const kdbxmill::SecretBytes& args, CommandReply reply);

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    auto state = std::make_shared<CommandReply::State>();
    state->shell = window->shell;
    state->reply.reset(webkit_script_message_reply_ref(raw_reply));
    CommandReply reply(state);

    // Only a document of the application's own scheme that carries this run's key may call.
    std::optional<std::string> key, name;
    std::optional<kdbxmill::SecretBytes> args;
    if (jsc_value_is_array(message)) {
        key = element_text(message, 0);
        name = element_text(message, 1);
        args = element_secret(message, 2);
    }
    if (!own_document(window->view) || !key || !same_key(*key, window->shell->key)) {
        reply.reject("this page may not call commands");
        return TRUE;
    }
    if (!name || !args) {
        reply.reject("a command call needs a name and arguments");
        return TRUE;
    }
    if (*name == "plugin:opener|open_url") {
        open_link_command(*window, *args, std::move(reply));
        return TRUE;
    }
    const auto& invoke = window->shell->hooks.invoke;
    const std::string command = *name;
    if (!invoke || !invoke(CommandCall{std::move(*name), std::move(*args), window->label}, reply))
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
        deliver_error(state_, "the command ended without an answer");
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
    deliver_value(state_, std::make_unique<kdbxmill::SecretBytes>(std::move(json)));
}

void CommandReply::reject(std::string text)
{
    if (!state_ || !state_->claim())
        return;
    deliver_error(state_, std::move(text));
}

void connect_bridge(ShellWindow& window, WebKitUserContentManager* scripts)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts, bridge_handler_name, nullptr);
    webkit_user_content_manager_register_script_message_handler(scripts, focus_handler_name);
    g_signal_connect(scripts, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_command), &window);
    g_signal_connect(scripts, "script-message-received::tarnwickFocus", G_CALLBACK(on_focus_report), &window);
}

}  // namespace tarnwick::app::gtk
