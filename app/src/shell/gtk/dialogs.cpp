// Native dialogs: the page's alert and confirm as message dialogs, and the file choosers.

#include <cstring>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace tarnwick::app::gtk {

namespace {

using ScriptDialogRef = GlibRef<WebKitScriptDialog, &webkit_script_dialog_unref>;

// Keeps WebKit's dialog referenced from the signal that brought it until the user's response.
struct PageDialog {
    ScriptDialogRef dialog;
};

// Any response but OK, closing the window included, leaves a confirm unconfirmed. The answer must
// be set before the close, which ends the dialog for the waiting page.
void on_page_dialog_response(GtkDialog* native, int response, gpointer data)
{
    std::unique_ptr<PageDialog> page(static_cast<PageDialog*>(data));
    WebKitScriptDialog* dialog = page->dialog.get();
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    gtk_widget_destroy(GTK_WIDGET(native));
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* window = static_cast<ShellWindow*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // FALSE leaves the other kinds, such as prompt, to WebKit's default handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The page's text goes in as an argument of "%s", so a percent sign in it is not read as a
    // format.
    GtkWidget* native = gtk_message_dialog_new(GTK_WINDOW(window->window), GTK_DIALOG_MODAL,
                                               confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), "Tarnwick");
    // WebKit lends the dialog only for the signal; the extra reference lets it be answered after
    // this handler returns. The response handler frees the holder.
    auto* page = new PageDialog{ScriptDialogRef(webkit_script_dialog_ref(dialog))};
    g_signal_connect(native, "response", G_CALLBACK(on_page_dialog_response), page);
    gtk_widget_show(native);
    return TRUE;
}

// One open file chooser. Its own address is its key in open_dialogs, and whoever runs
// on_file_response with it gives it up.
struct FilePick {
    GtkShell::Impl* shell = nullptr;
    GlibRef<GtkFileChooserNative> chooser;
    std::function<void(std::optional<std::string>)> done;
};

// Reached from the chooser's signal or straight from a dismissal, which passes no dialog; it must
// run once per pick, as it frees it.
void on_file_response(GtkNativeDialog*, int response, gpointer data)
{
    std::unique_ptr<FilePick> pick(static_cast<FilePick*>(data));
    // Goes before done runs: a done that dismissed the open dialogs would otherwise find this pick
    // again. After a dismissal the entry is already gone and this erases nothing.
    pick->shell->open_dialogs.erase(pick.get());
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pick->chooser.get()));
        // A chosen file without a local path gives null, and the caller then gets none, as for a
        // cancel.
        if (chosen)
            path = chosen;
    }
    pick->chooser.reset();
    pick->done(std::move(path));
}

struct MessageDone {
    GtkShell::Impl* shell = nullptr;
    std::function<void()> done;
};

// The response code is ignored, as a message has nothing to decide: OK, closing the window and a
// dismissal all end here.
void on_message_response(GtkDialog* native, int, gpointer data)
{
    std::unique_ptr<MessageDone> message(static_cast<MessageDone*>(data));
    // The entry holds the bare widget pointer, so it leaves the map before the widget is
    // destroyed.
    message->shell->open_dialogs.erase(native);
    gtk_widget_destroy(GTK_WIDGET(native));
    // A message may be shown without a callback; the file chooser and the question call theirs
    // unchecked and need one.
    if (message->done)
        message->done();
}

}  // namespace

void GtkShell::Impl::dismiss_dialogs()
{
    // Each answer takes its dialog out of the map.
    while (!open_dialogs.empty()) {
        // The callback is moved out and its entry erased before it runs, because the response
        // handlers erase by the same key and would otherwise destroy the function while it
        // executes. The map is read afresh each round, so a dialog opened by a done callback is
        // dismissed too.
        std::function<void()> dismiss = std::move(open_dialogs.begin()->second);
        open_dialogs.erase(open_dialogs.begin());
        dismiss();
    }
}

void connect_dialogs(ShellWindow& window)
{
    // The handler gets the window's bare address, so the window must stay in place for as long as
    // the view can emit the signal.
    g_signal_connect(window.view, "script-dialog", G_CALLBACK(on_script_dialog), &window);
}

void GtkShell::pick_file(FileDialog dialog, std::function<void(std::optional<std::string>)> done)
{
    impl_->on_main([shell = impl_.get(), dialog = std::move(dialog), done = std::move(done)]() mutable {
        // An empty or unknown label gives a chooser without a parent, which is then not modal
        // either.
        ShellWindow* parent = dialog.parent.empty() ? nullptr : shell->find(dialog.parent);
        const bool save = dialog.mode == FileDialog::Mode::Save;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            dialog.title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
            if (!dialog.suggested_name.empty())
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.suggested_name.c_str());
        }
        for (const FileFilter& wanted : dialog.filters) {
            // The new filter's reference is floating and the chooser takes it over, so nothing is
            // released here.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            for (const std::string& pattern : wanted.patterns)
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        // The chooser comes with a full reference, which the pick now owns; showing it does not
        // keep it alive.
        auto* pick = new FilePick{shell, GlibRef<GtkFileChooserNative>(chooser), std::move(done)};
        g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), pick);
        // Hiding a native dialog emits no response, so the dismissal calls the handler itself,
        // with a cancel. That frees the pick, and the caller's done still gets its one answer,
        // none.
        shell->open_dialogs.emplace(pick, [pick] {
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pick->chooser.get()));
            on_file_response(nullptr, GTK_RESPONSE_CANCEL, pick);
        });
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

void GtkShell::message(std::string_view parent_label, std::string_view text, std::function<void()> done)
{
    // The views are copied into strings, since the text behind them need not outlive this call.
    impl_->on_main([shell = impl_.get(), label = std::string(parent_label), text = std::string(text),
                    done = std::move(done)]() mutable {
        ShellWindow* parent = label.empty() ? nullptr : shell->find(label);
        GtkWidget* native = gtk_message_dialog_new(parent ? GTK_WINDOW(parent->window) : nullptr, GTK_DIALOG_MODAL,
                                                   GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(native), "Tarnwick");
        auto* message = new MessageDone{shell, std::move(done)};
        g_signal_connect(native, "response", G_CALLBACK(on_message_response), message);
        // The response signal is emitted inside this call, so the widget is destroyed and done has
        // run when the dismissal returns.
        shell->open_dialogs.emplace(native, [native] { gtk_dialog_response(GTK_DIALOG(native), GTK_RESPONSE_DELETE_EVENT); });
        gtk_widget_show(native);
    });
}

}  // namespace tarnwick::app::gtk

namespace tarnwick::app::gtk {

namespace {

struct AskDone {
    GtkShell::Impl* shell = nullptr;
    std::function<void(bool)> done;
};

// Only OK counts as yes. Cancel, closing the window and a dismissal all answer false, even when OK
// was the one button offered.
void on_ask_response(GtkDialog* native, int response, gpointer data)
{
    std::unique_ptr<AskDone> ask(static_cast<AskDone*>(data));
    ask->shell->open_dialogs.erase(native);
    gtk_widget_destroy(GTK_WIDGET(native));
    ask->done(response == GTK_RESPONSE_OK);
}

}  // namespace

void GtkShell::ask(std::string_view parent_label, std::string_view title, std::string_view text, bool with_cancel,
                   std::function<void(bool)> done)
{
    impl_->on_main([shell = impl_.get(), label = std::string(parent_label), title = std::string(title),
                    text = std::string(text), with_cancel, done = std::move(done)]() mutable {
        // Here an empty label means the main window, where message and pick_file go without a
        // parent.
        ShellWindow* parent = label.empty() ? shell->find("main") : shell->find(label);
        GtkWidget* native = gtk_message_dialog_new(parent ? GTK_WINDOW(parent->window) : nullptr, GTK_DIALOG_MODAL,
                                                   with_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                                   with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                                   text.c_str());
        gtk_window_set_title(GTK_WINDOW(native), title.empty() ? "Tarnwick" : title.c_str());
        auto* ask = new AskDone{shell, std::move(done)};
        g_signal_connect(native, "response", G_CALLBACK(on_ask_response), ask);
        shell->open_dialogs.emplace(native, [native] { gtk_dialog_response(GTK_DIALOG(native), GTK_RESPONSE_CANCEL); });
        gtk_widget_show(native);
    });
}

void GtkShell::open_link(std::string_view uri)
{
    impl_->on_main([shell = impl_.get(), uri = std::string(uri)] { shell->open_link(uri); });
}

namespace {

// Our offer on the clipboard: the shell learns when the clipboard drops it.
struct ClipboardOffer {
    GtkShell::Impl* shell = nullptr;
    // The shell's offered_text points at this member, so an offer must stay at its address while
    // it is on the clipboard.
    kdbxmill::SecretText text;
};

// The copied text stays in our own wiping buffer and is handed out per paste, so GTK keeps no copy
// of its own that outlives the selection (set_text's copy is freed unwiped).
void serve_clipboard(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data)
{
    const std::string_view text = static_cast<const ClipboardOffer*>(data)->text.view();
    gtk_selection_data_set_text(selection, text.data(), static_cast<gint>(text.size()));
}

// The clipboard calls this when the offer is replaced or cleared, and it is the only place where a
// taken offer is freed. The shell's pointer is cleared only if it still names this offer.
void drop_clipboard(GtkClipboard*, gpointer data)
{
    auto* offer = static_cast<ClipboardOffer*>(data);
    if (offer->shell->offered_text == &offer->text)
        offer->shell->offered_text = nullptr;
    delete offer;
}

bool offer_clipboard(ClipboardOffer* offer)
{
    // The list collects the text formats GTK knows and is turned into the array the clipboard call
    // wants. The clipboard makes its own copy, so both are freed below.
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(targets, 0);
    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(targets, &count);
    // An offer of ours already there is dropped inside this call.
    const gboolean taken = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), table,
                                                       static_cast<guint>(count), serve_clipboard, drop_clipboard, offer);
    gtk_target_table_free(table, count);
    gtk_target_list_unref(targets);
    // Set only after the call: by then an earlier offer's drop has cleared the pointer, and on
    // failure the caller frees the new offer, which the pointer must not name.
    if (taken == TRUE)
        offer->shell->offered_text = &offer->text;
    return taken == TRUE;
}

}  // namespace

void GtkShell::write_clipboard(std::string_view text)
{
    // The offer stays owned here until the query reports that it was taken; if it was refused, it
    // is freed on return.
    auto offer = std::make_unique<ClipboardOffer>(ClipboardOffer{impl_.get(), kdbxmill::SecretText(text)});
    // Once offered, the clipboard owns the buffer and drops it when another owner takes over.
    if (impl_->query<bool>([offer = offer.get()] { return offer_clipboard(offer); }))
        (void)offer.release();
}

std::optional<kdbxmill::SecretText> GtkShell::read_clipboard()
{
    return impl_->query<std::optional<kdbxmill::SecretText>>([shell = impl_.get()]() -> std::optional<kdbxmill::SecretText> {
        // Asking the display for our own offer would pass the text through GTK's buffers.
        if (shell->offered_text)
            return shell->offered_text->clone();
        // Waiting for the owner's answer runs the main loop, so other events may be handled before
        // this returns. Null means that there is no text to be had.
        g_autofree gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (!text)
            return std::nullopt;
        // Measured before the wipe, which covers GTK's own buffer before g_autofree releases it.
        const std::size_t size = std::strlen(text);
        kdbxmill::SecretText copy{std::string_view(text, size)};
        kdbxmill::secure_wipe(text, size);
        return copy;
    });
}

void GtkShell::notify(std::string_view title, std::string_view body)
{
    impl_->on_main([shell = impl_.get(), title = std::string(title), body = std::string(body)] {
        g_autoptr(GNotification) notification = g_notification_new(title.c_str());
        g_notification_set_body(notification, body.c_str());
        // Without an id, a notification does not replace an earlier one.
        g_application_send_notification(G_APPLICATION(shell->app.get()), nullptr, notification);
    });
}

}  // namespace tarnwick::app::gtk
