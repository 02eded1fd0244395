#include "shell/gtk/gl_probe.hpp"

#include <glib.h>

namespace tarnwick::app::gtk {

namespace {

std::optional<std::string> value_of(const char* name)
{
    const char* value = g_getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        g_setenv(name, value->c_str(), TRUE);
    else
        g_unsetenv(name);
}

}  // namespace

GlProbeHidden::GlProbeHidden()
    : gdk_gl_{"GDK_GL", value_of("GDK_GL")}, egl_vendors_{"__EGL_VENDOR_LIBRARY_FILENAMES", value_of("__EGL_VENDOR_LIBRARY_FILENAMES")}
{
    g_setenv(gdk_gl_.name, "disable", TRUE);
    // A list naming no vendor's description: libglvnd then has no driver to load.
    g_setenv(egl_vendors_.name, "/dev/null", TRUE);
}

GlProbeHidden::~GlProbeHidden()
{
    restore(gdk_gl_.name, gdk_gl_.value);
    restore(egl_vendors_.name, egl_vendors_.value);
}

}  // namespace tarnwick::app::gtk
