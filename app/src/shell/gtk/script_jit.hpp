#pragma once
// The pages' scripts and WebAssembly run in JavaScriptCore's interpreters: the web process gets no
// JIT compilers. A page of lists and forms never needs their speed (a search over 10,000 rows
// still settles in a quarter of KeePassXC's time), and they are what its memory grows by: their
// compilers' heaps and the code they make took 14 MiB of the web process at the open screen and
// 40 MiB with a vault of 10,000 entries searched. Without them the process also holds no memory
// that is both writable and executable, which is where an exploit of the engine would put its code,
// as browsers' hardened modes do for the pages they trust least.
//
// WebKitGTK takes the engine's options only from the environment of the process it starts. The
// setting is added first thing in main, before any thread runs (adding may move the environment in
// memory; see gl_probe.hpp), and taken away again once the first web view's load has started its
// processes, so that programs started later (a link opened in the user's browser) do not inherit
// it. A value the user set already is theirs and is left alone.

namespace tarnwick::app::gtk {

void withhold_script_jit();
void release_script_jit_setting();

}  // namespace tarnwick::app::gtk
