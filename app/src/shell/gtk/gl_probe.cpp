#include "shell/gtk/gl_probe.hpp"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "system/child_environment.hpp"
#include "system/executable.hpp"

namespace tarnwick::app::gtk {

namespace {

struct Saved {
    const char* name;
    std::optional<std::string> value;
};

struct Hidden {
    bool hidden = false;
    Saved gdk_gl{"GDK_GL", std::nullopt};
    Saved egl_vendors{"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt};
    // The vendor without rendering's folder and description, when the web process gets it.
    std::optional<std::string> own_vendor;
    std::optional<std::string> own_description;
};

// The description of the vendor without rendering built beside the program, when it and the
// library it names are there.
std::optional<std::filesystem::path> own_vendor_description()
{
    auto program = system::current_executable_path();
    if (!program)
        return std::nullopt;
    const std::filesystem::path description = program->parent_path() / "egl" / "tarnwick-egl-vendor.json";
    std::ifstream file(description);
    if (!file)
        return std::nullopt;
    const nlohmann::json parsed = nlohmann::json::parse(file, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("ICD") || !parsed["ICD"].is_object())
        return std::nullopt;
    const auto library = parsed["ICD"].value("library_path", std::string());
    std::error_code error;
    if (library.empty() || !std::filesystem::is_regular_file(library, error))
        return std::nullopt;
    return description;
}

Hidden& hidden()
{
    static Hidden state;
    return state;
}

void save(Saved& saved)
{
    const char* value = g_getenv(saved.name);
    saved.value = value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const Saved& saved)
{
    if (saved.value)
        g_setenv(saved.name, saved.value->c_str(), TRUE);
    else
        g_unsetenv(saved.name);
}

}  // namespace

void hide_gl_driver()
{
    Hidden& state = hidden();
    if (state.hidden)
        return;
    state.hidden = true;
    save(state.gdk_gl);
    save(state.egl_vendors);
    // GDK's own GL stays off in the web process too, which would otherwise probe GLX at its
    // display's open; a setting the user gave is theirs again once shown.
    if (state.gdk_gl.value)
        g_setenv(state.gdk_gl.name, "disable", TRUE);
    else
        system::set_for_web_processes_only(state.gdk_gl.name, "disable");
    // A list naming no vendor's description: libglvnd then has no driver to load. Set here, the
    // variable is the web processes' alone from then on; a list the user gave is theirs.
    if (state.egl_vendors.value) {
        g_setenv(state.egl_vendors.name, "/dev/null", TRUE);
        return;
    }
    system::set_for_web_processes_only(state.egl_vendors.name, "/dev/null");
    if (auto description = own_vendor_description()) {
        state.own_vendor = description->parent_path().string();
        state.own_description = description->string();
    }
}

void show_gl_driver()
{
    Hidden& state = hidden();
    if (!state.hidden)
        return;
    state.hidden = false;
    if (state.gdk_gl.value)
        restore(state.gdk_gl);
    // The window's process has made its EGL display (none) by now; the web process gets the
    // vendor without rendering, or the list as it was.
    if (state.own_description)
        g_setenv(state.egl_vendors.name, state.own_description->c_str(), TRUE);
    else
        restore(state.egl_vendors);
}

std::optional<std::string> own_egl_vendor_folder()
{
    return hidden().own_vendor;
}

}  // namespace tarnwick::app::gtk
