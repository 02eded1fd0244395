/*
 * Serves an app shell's clipboard calls through GTK on a thread that opens its own X display and
 * runs the GTK main loop. The constructor waits until the display is open or has failed, and the
 * destructor posts the loop's end and joins the thread. post is the way onto that thread from
 * others; the clipboard methods use the display directly and so belong in a posted closure.
 * Dialogs are answered at once as if dismissed.
 */
#include "gtk_clipboard_shell.hpp"

#include <future>
#include <stdexcept>

#include <gtk/gtk.h>

namespace tarnwick::testing {

namespace {

gboolean run_posted(gpointer data)
{
    // Takes over the closure that post allocated, and frees it even if the call throws.
    std::unique_ptr<std::function<void()>> closure(static_cast<std::function<void()>*>(data));
    (*closure)();
    // One run per post: a source left in place would be called again with the freed closure.
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkClipboardShell::GtkClipboardShell(const std::string& display)
{
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    // started can be captured by reference because the constructor stays in ready.get() until the
    // thread has set it.
    thread_ = std::thread([this, &started, display] {
        // GTK set up without a default display: each shell opens and closes its own, so that
        // the X server of one test going away never takes the process with it.
        gdk_set_allowed_backends("x11");
        int argc = 0;
        char** argv = nullptr;
        if (!gtk_parse_args(&argc, &argv) || (display_ = gdk_display_open(display.c_str())) == nullptr) {
            started.set_value(false);
            return;
        }
        // Closures posted between this and gtk_main are not lost; they wait in the main context
        // until the loop runs.
        started.set_value(true);
        gtk_main();
        gdk_display_close(display_);
    });
    if (!ready.get()) {
        // The join has to come before the throw: destroying a joinable std::thread ends the
        // process, and the destructor does not run for a shell whose constructor threw.
        thread_.join();
        throw std::runtime_error("GTK could not open the display " + display);
    }
}

GtkClipboardShell::~GtkClipboardShell()
{
    // gtk_main_quit has to run inside the loop it ends, hence the post; the thread then closes its
    // display before join returns.
    post([] { gtk_main_quit(); });
    thread_.join();
}

void GtkClipboardShell::file_dialog(const app::FileDialog&, app::PathAnswer answer)
{
    // The answer arrives in a later turn of the loop, not from within this call.
    post([answer = std::move(answer)] { answer(std::nullopt); });
}

void GtkClipboardShell::message_dialog(const app::MessageDialog&, app::ChoiceAnswer answer)
{
    post([answer = std::move(answer)] { answer(false); });
}

app::ShellResult GtkClipboardShell::write_clipboard(const kdbxmill::SecretText& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display_, GDK_SELECTION_CLIPBOARD);
    // An empty buffer has no storage at all; GTK wants a text.
    const char* bytes = text.view().empty() ? "" : text.view().data();
    // The length is explicit, so the text needs no closing zero; GTK keeps a copy of its own.
    gtk_clipboard_set_text(clipboard, bytes, static_cast<gint>(text.view().size()));
    return {};
}

kdbxmill::Result<kdbxmill::SecretText, std::string> GtkClipboardShell::read_clipboard()
{
    // This runs the main loop while it waits for the owner of the clipboard, so other posted
    // closures may run before it returns.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(display_, GDK_SELECTION_CLIPBOARD));
    if (text == nullptr)
        return kdbxmill::fail(
            std::string("The clipboard contents were not available in the requested format or the clipboard is empty."));
    kdbxmill::SecretText read{std::string_view(text)};
    // g_free would leave the secret readable in the heap, so GTK's copy is wiped first.
    kdbxmill::secure_wipe(text, std::char_traits<char>::length(text));
    g_free(text);
    return read;
}

void GtkClipboardShell::post(std::function<void()> closure)
{
    // g_idle_add may be called from any thread; run_posted becomes the owner of the allocated
    // closure.
    g_idle_add(&run_posted, new std::function<void()>(std::move(closure)));
}

}  // namespace tarnwick::testing
