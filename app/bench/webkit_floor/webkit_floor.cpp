// The least a GTK + WebKitGTK program does to show a page: a window of the main window's size with
// one web view, WebKit's sandbox on, compositing off, both processes kept out of the GL driver (the
// web process with the EGL vendor without rendering) and the scripts without the optimising
// compilers and with two WebAssembly compiler threads as the program has them
// (app/src/shell/gtk/gl_probe.hpp and script_jit.hpp), showing a line of text.
// shell_bench.py times its start and memory beside the program's and keepassxc's, as the floor that
// WebKit's own start sets.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

// Tells the benchmark the page has drawn its first frame (its title changes a frame after it), so
// that the benchmark takes the repaint that shows it and not the empty window's before it.
void on_title(WebKitWebView* view, GParamSpec*, gpointer)
{
    const char* title = webkit_web_view_get_title(view);
    if (title && g_str_equal(title, "painted")) {
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
    }
}

gboolean on_exit_signal(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program does: no GL driver in this process; the web process, started by the first
    // load, gets the environment back, and the engine's options without its optimising compilers.
    for (const char* option : {"JSC_useDFGJIT", "JSC_useFTLJIT", "JSC_useOMGJIT"})
        g_setenv(option, "false", TRUE);
    g_setenv("JSC_numberOfWasmCompilerThreads", "2", TRUE);
    g_setenv("GDK_GL", "disable", TRUE);
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", TRUE);
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree char* folder = program ? g_path_get_dirname(program) : nullptr;
    g_autofree char* vendors = folder ? g_build_filename(folder, "egl", nullptr) : nullptr;
    g_autofree char* vendor = vendors ? g_build_filename(vendors, "tarnwick-egl-vendor.json", nullptr) : nullptr;
    const bool have_vendor = vendor && g_file_test(vendor, G_FILE_TEST_EXISTS);
    if (have_vendor)
        webkit_web_context_add_path_to_sandbox(context, vendors, TRUE);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 640);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    // The web process gets GDK's GL off and the EGL vendor without rendering built beside it.
    if (have_vendor) {
        g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", vendor, TRUE);
    } else {
        g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style=\"font:15px sans-serif;margin:3em;background:#e9eef3\">"
                              "<p>Loading\u2026</p><script>requestAnimationFrame(() => requestAnimationFrame(() => "
                              "{ document.title = 'painted'; }));</script></body></html>",
                              "about:blank");
    for (const char* option : {"JSC_useDFGJIT", "JSC_useFTLJIT", "JSC_useOMGJIT", "JSC_numberOfWasmCompilerThreads"})
        g_unsetenv(option);
    gtk_widget_show_all(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, on_exit_signal, nullptr);
    gtk_main();
    g_object_unref(settings);
    g_object_unref(context);
    return 0;
}
