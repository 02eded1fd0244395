#include "shell/gtk/script_jit.hpp"

#include <glib.h>

namespace tarnwick::app::gtk {

namespace {

constexpr const char* jit_option = "JSC_useJIT";

bool& ours()
{
    static bool set_here = false;
    return set_here;
}

}  // namespace

void withhold_script_jit()
{
    if (ours() || g_getenv(jit_option))
        return;
    ours() = true;
    g_setenv(jit_option, "false", TRUE);
}

void release_script_jit_setting()
{
    if (!ours())
        return;
    ours() = false;
    g_unsetenv(jit_option);
}

}  // namespace tarnwick::app::gtk
