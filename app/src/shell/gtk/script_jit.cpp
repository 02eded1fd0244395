#include "shell/gtk/script_jit.hpp"

#include <glib.h>

#include <array>

namespace tarnwick::app::gtk {

namespace {

struct Option {
    const char* name;
    const char* value;
    bool set_here = false;
};

std::array<Option, 4>& options()
{
    static std::array<Option, 4> all{{{"JSC_useDFGJIT", "false"},
                                      {"JSC_useFTLJIT", "false"},
                                      {"JSC_useOMGJIT", "false"},
                                      {"JSC_numberOfWasmCompilerThreads", "2"}}};
    return all;
}

}  // namespace

void withhold_optimising_jit()
{
    for (Option& option : options()) {
        if (option.set_here || g_getenv(option.name))
            continue;
        option.set_here = true;
        g_setenv(option.name, option.value, TRUE);
    }
}

void release_optimising_jit_settings()
{
    for (Option& option : options()) {
        if (!option.set_here)
            continue;
        option.set_here = false;
        g_unsetenv(option.name);
    }
}

}  // namespace tarnwick::app::gtk
