#pragma once
// The window's process keeps out of the system's GL driver. The web process paints the pages in
// software (compositing is off) and the window only shows its bitmaps, yet GDK's GLX probe at
// display open and WebKit's EGL display of the first web view would each load the driver into this
// process: Mesa's, with LLVM, is about 20 MB of memory and a few hundred CPU-milliseconds of
// relocations and rasteriser threads before the web process even starts. While hidden, GDK skips
// its probe and GL's vendor library finds no driver; the shell shows it again once the first web
// view is made, before any web process starts, since the web process needs its EGL display and
// inherits the environment as it is then.
//
// Hiding adds variables to the environment, which may move it in memory: call it first thing in
// main, before any thread runs (another thread's getenv would read the freed copy). Showing only
// replaces or removes entries in place and is safe with threads; it does nothing unless hidden.

namespace tarnwick::app::gtk {

void hide_gl_driver();
void show_gl_driver();

}  // namespace tarnwick::app::gtk
