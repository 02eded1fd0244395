#pragma once
// No process of the program loads the system's GL driver. The web process paints the pages in
// software (compositing is off) and the window only shows its bitmaps, yet GDK's GLX probe at
// display open and WebKit's EGL displays would each load the driver: Mesa's, with LLVM, is about
// 25 MB of memory and a few hundred CPU-milliseconds of relocations and rasteriser threads in each
// process that has it. While hidden, GDK skips its probe and GL's vendor library finds no driver;
// the shell shows it again once the first web view is made, before any web process starts, since
// the web process needs its EGL display and inherits the environment as it is then. GDK's GL stays
// off for the web process too (its GTK would probe GLX), unless the user set GDK_GL themselves.
//
// What the web process then finds is the EGL vendor built beside the program (app/egl_vendor),
// which offers a display and no configuration to draw with: WebKit will not start a web process
// without an EGL display, and that display is all it needs of EGL for pages it paints in software.
// The window's process must have none (with a display of its own WebKit would have the pages drawn
// into GPU buffers, and the web process would load the driver for those). Without that vendor, or
// with a vendor list of the user's, which is theirs, the web process gets the list as it was.
//
// Hiding adds variables to the environment, which may move it in memory: call it first thing in
// main, before any thread runs (another thread's getenv would read the freed copy). Showing only
// replaces or removes entries in place and is safe with threads; it does nothing unless hidden.

#include <optional>
#include <string>

namespace tarnwick::app::gtk {

void hide_gl_driver();
void show_gl_driver();

// The folder of the vendor without rendering when the web process is given it: its sandbox must
// let it be read.
std::optional<std::string> own_egl_vendor_folder();

}  // namespace tarnwick::app::gtk
