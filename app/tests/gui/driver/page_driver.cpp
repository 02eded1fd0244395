#include "driver/page_driver.hpp"

#include "sync/sync_environment.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwick::app::testing {
namespace {

namespace fs = std::filesystem;

// A file chooser being answered: its choice is set, and taken once the chooser holds it.
struct ChooserAnswer {
    GtkWidget* chooser = nullptr;
    fs::path path;
    fs::path out;
    std::string filters;  // the chooser's filter names, as a JSON array
};

struct Driver {
    gtk::GtkShell* shell = nullptr;
    fs::path folder;
    std::optional<ChooserAnswer> answering;
};

WebKitWebView* find_view(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = find_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

void write_answer(const fs::path& out, const std::string& text)
{
    const fs::path partial = fs::path(out).concat(".partial");
    std::ofstream(partial, std::ios::binary) << text;
    std::error_code ignored;
    fs::rename(partial, out, ignored);
}

struct Run {
    fs::path out;
};

void finished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* run = static_cast<Run*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        write_answer(run->out, std::string("error\n") + (error ? error->message : "no value"));
        g_clear_error(&error);
    } else {
        gchar* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
        write_answer(run->out, std::string("ok\n") + (json ? json : "null"));
        g_free(json);
        g_object_unref(value);
    }
    delete run;
}

// "<name>.js" runs in the main window, "<name>@<label>.js" in the window with that label, and
// "<name>@<prefix>*.js" in the first window whose label starts with the prefix (a prompt window's
// label holds its question's number, which the test does not know); none while there is none.
std::optional<std::string> window_of(gtk::GtkShell& shell, const fs::path& script)
{
    const std::string stem = script.stem().string();
    const std::size_t at = stem.find('@');
    if (at == std::string::npos)
        return std::string("main");
    const std::string label = stem.substr(at + 1);
    if (!label.ends_with('*'))
        return label;
    const std::string prefix = label.substr(0, label.size() - 1);
    std::vector<std::string> labels = shell.window_labels();
    std::sort(labels.begin(), labels.end());
    for (const std::string& candidate : labels)
        if (candidate.starts_with(prefix))
            return candidate;
    return std::nullopt;
}

// The action of the menu bar's item with this label, searched through its submenus and
// sections; none when the bar has no such item.
std::optional<std::string> menu_action(GMenuModel* model, const std::string& label)
{
    for (int i = 0; model && i < g_menu_model_get_n_items(model); ++i) {
        gchar* shown = nullptr;
        gchar* action = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &shown);
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
        std::optional<std::string> found;
        if (shown && action && label == shown)
            found = std::string(action);
        g_free(shown);
        g_free(action);
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            if (found)
                break;
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                found = menu_action(inner, label);
                g_object_unref(inner);
            }
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

// "<name>.menu" holding an item's label chooses that item of the menu bar, as a click on it
// does; "<name>.out" then holds "ok" and true, or false when the item is missing or disabled.
void choose_menu_items(Driver& driver)
{
    std::error_code failed;
    std::vector<fs::path> menus;
    for (const fs::directory_entry& file : fs::directory_iterator(driver.folder, failed))
        if (file.path().extension() == ".menu")
            menus.push_back(file.path());
    for (const fs::path& request : menus) {
        const fs::path taken = fs::path(request).replace_extension(".taken");
        if (fs::rename(request, taken, failed); failed)
            continue;
        std::ifstream in(taken);
        std::string label;
        std::getline(in, label);
        GtkApplication* app = GTK_APPLICATION(g_application_get_default());
        const std::optional<std::string> action =
            app ? menu_action(gtk_application_get_menubar(app), label) : std::nullopt;
        // Items name actions of the application ("app.<name>").
        const bool chosen = action && action->starts_with("app.") &&
                            g_action_group_get_action_enabled(G_ACTION_GROUP(app), action->c_str() + 4);
        if (chosen)
            g_action_group_activate_action(G_ACTION_GROUP(app), action->c_str() + 4, nullptr);
        write_answer(fs::path(request).replace_extension(".out"), chosen ? "ok\ntrue" : "ok\nfalse");
    }
}

GtkWidget* shown_file_chooser()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item && !found; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(all);
    return found;
}

std::string filter_names(GtkWidget* chooser)
{
    std::string names = "[";
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    for (GSList* filter = filters; filter; filter = filter->next) {
        gchar* quoted = g_strescape(gtk_file_filter_get_name(GTK_FILE_FILTER(filter->data)), nullptr);
        names += std::string(names.size() > 1 ? "," : "") + "\"" + quoted + "\"";
        g_free(quoted);
    }
    g_slist_free(filters);
    return names + "]";
}

// "<name>.pick" answers the next file chooser the program shows: with the path it holds, or a
// cancel when it is empty; "<name>.out" then holds "ok" and the chooser's filter names.
void answer_file_chooser(Driver& driver)
{
    if (driver.answering) {
        ChooserAnswer& answer = *driver.answering;
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(answer.chooser));
        const bool ready = chosen && answer.path == chosen;
        g_free(chosen);
        if (!ready)
            return;
        gtk_dialog_response(GTK_DIALOG(answer.chooser), GTK_RESPONSE_ACCEPT);
        write_answer(answer.out, "ok\n" + answer.filters);
        g_object_unref(answer.chooser);
        driver.answering.reset();
        return;
    }
    std::error_code failed;
    std::vector<fs::path> picks;
    for (const fs::directory_entry& file : fs::directory_iterator(driver.folder, failed))
        if (file.path().extension() == ".pick")
            picks.push_back(file.path());
    GtkWidget* chooser = picks.empty() ? nullptr : shown_file_chooser();
    if (!chooser)
        return;
    std::sort(picks.begin(), picks.end());
    const fs::path taken = fs::path(picks.front()).replace_extension(".taken");
    if (fs::rename(picks.front(), taken, failed); failed)
        return;
    std::ifstream in(taken);
    std::string path;
    std::getline(in, path);
    const fs::path out = fs::path(picks.front()).replace_extension(".out");
    if (path.empty()) {
        const std::string filters = filter_names(chooser);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        write_answer(out, "ok\n" + filters);
        return;
    }
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    // Held while it loads the folder, however the program ends it meanwhile.
    driver.answering = ChooserAnswer{GTK_WIDGET(g_object_ref(chooser)), path, out, filter_names(chooser)};
}

gboolean poll(gpointer data)
{
    auto* driver = static_cast<Driver*>(data);
    answer_file_chooser(*driver);
    choose_menu_items(*driver);
    std::error_code failed;
    std::vector<fs::path> waiting;
    for (const fs::directory_entry& file : fs::directory_iterator(driver->folder, failed))
        if (file.path().extension() == ".js")
            waiting.push_back(file.path());
    // In the order the test wrote them.
    std::sort(waiting.begin(), waiting.end(), [](const fs::path& a, const fs::path& b) {
        return a.stem().string().size() != b.stem().string().size() ? a.stem().string().size() < b.stem().string().size()
                                                                    : a < b;
    });
    for (const fs::path& script_path : waiting) {
        const std::optional<std::string> label = window_of(*driver->shell, script_path);
        // A window that is not there yet (still being made) is looked for again at the next poll.
        WebKitWebView* view =
            label && driver->shell->has_window(*label) ? find_view(driver->shell->native_window(*label)) : nullptr;
        if (!view)
            continue;
        const fs::path taken = fs::path(script_path).replace_extension(".taken");
        if (fs::rename(script_path, taken, failed); failed)
            continue;
        std::ifstream in(taken, std::ios::binary);
        std::stringstream script;
        script << in.rdbuf();
        auto* run = new Run{fs::path(script_path).replace_extension(".out")};
        const std::string text = script.str();
        webkit_web_view_evaluate_javascript(view, text.c_str(), static_cast<gssize>(text.size()), nullptr,
                                            "tarnwick-test-driver", nullptr, finished, run);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void trust_test_authority(AppHandle& app)
{
    if (const char* ca_file = std::getenv("TARNWICK_TEST_CA_FILE"); ca_file && *ca_file)
        sync_environment(app).client_options.ca_file = fs::path(ca_file);
}

void install_page_driver(gtk::GtkShell& shell)
{
    const char* folder = std::getenv("TARNWICK_PAGE_DRIVER_DIR");
    if (!folder || !*folder)
        return;
    // Lives as long as the program.
    auto* driver = new Driver{&shell, folder};
    shell.post([driver] { g_timeout_add(50, poll, driver); });
}

}  // namespace tarnwick::app::testing
