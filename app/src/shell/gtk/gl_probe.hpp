#pragma once
// The window's process keeps out of the system's GL driver. The web process paints the pages in
// software (compositing is off) and the window only shows its bitmaps, yet GDK's GLX probe at
// display open and WebKit's EGL display of the first web view would each load the driver into this
// process: Mesa's, with LLVM, is about 20 MB of memory and a few hundred CPU-milliseconds of
// relocations and rasteriser threads before the web process even starts. While this is held,
// GDK skips its probe and GL's vendor library finds no driver; it is let go once the first web view
// is made, before any web process starts, since the web process needs its EGL display and inherits
// the environment as it was.
//
// The variables change while other threads may run (the runtime's, GLib's): take and let go only
// on the main thread, before and right after the first web view.

#include <optional>
#include <string>

namespace tarnwick::app::gtk {

class GlProbeHidden {
public:
    GlProbeHidden();
    ~GlProbeHidden();
    GlProbeHidden(const GlProbeHidden&) = delete;
    GlProbeHidden& operator=(const GlProbeHidden&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved gdk_gl_;
    Saved egl_vendors_;
};

}  // namespace tarnwick::app::gtk
