#pragma once
// The pages' scripts and WebAssembly run without JavaScriptCore's optimising compilers (DFG and
// FTL for scripts, OMG for WebAssembly); its interpreters and first-tier compilers stay. A page of
// lists and forms never runs long enough to gain from them, and they are what its memory grows by:
// their compilations' heaps took about 25 MiB of the web process with a vault of 10,000 entries
// searched, and a search's keystroke is no slower without them. (Without any JIT the web process
// would hold another 10-11 MiB less and a keystroke of that search would settle 20-35 ms later, but
// the window would take 60-120 ms longer to start: the page's first drawings run interpreted.)
//
// The first-tier compiler of WebAssembly has two threads. The engine would start one for every
// core but one, each with its stack and its share of the allocator's caches: on a machine of 15
// cores that was 5 MiB of the web process for the 14 threads, and a search's keystroke is no slower
// with two.
//
// WebKitGTK takes the engine's options only from the environment of the process it starts. The
// settings are added first thing in main, before any thread runs (adding may move the environment
// in memory; see gl_probe.hpp), and stay for every web process to come (a lock starts the pages'
// process anew); programs started here (a link opened in the user's browser) get the environment
// without them (system/child_environment.hpp). An option the user set already is theirs and is left
// alone.

namespace tarnwick::app::gtk {

void withhold_optimising_jit();

}  // namespace tarnwick::app::gtk
