/*
 * Switches off three JavaScriptCore compilers and holds WebAssembly to two compiler threads,
 * through options set for web processes only.
 */
#include "shell/gtk/script_jit.hpp"

#include "system/child_environment.hpp"

namespace tarnwick::app::gtk {

void withhold_optimising_jit()
{
    for (const char* option : {"JSC_useDFGJIT", "JSC_useFTLJIT", "JSC_useOMGJIT"})
        system::set_for_web_processes_only(option, "false");
    system::set_for_web_processes_only("JSC_numberOfWasmCompilerThreads", "2");
}

}  // namespace tarnwick::app::gtk
