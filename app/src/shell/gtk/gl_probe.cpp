#include "shell/gtk/gl_probe.hpp"

#include <glib.h>

#include <optional>
#include <string>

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
};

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
    g_setenv(state.gdk_gl.name, "disable", TRUE);
    // A list naming no vendor's description: libglvnd then has no driver to load.
    g_setenv(state.egl_vendors.name, "/dev/null", TRUE);
}

void show_gl_driver()
{
    Hidden& state = hidden();
    if (!state.hidden)
        return;
    state.hidden = false;
    restore(state.gdk_gl);
    restore(state.egl_vendors);
}

}  // namespace tarnwick::app::gtk
