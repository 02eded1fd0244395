/*
 * Closes the process's memory to core dumps and to other processes of the user, and searches the
 * arguments for the extension's ID to choose the relay.
 */
#include "startup/process_entry.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>

namespace tarnwick::app {

void harden_process()
{
    // The hard limit is zero as well, so an unprivileged process cannot raise it again.
    const rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool selects_relay(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]);
        if (length == browser_extension_id.size() && std::memcmp(argv[i], browser_extension_id.data(), length) == 0)
            return true;
    }
    return false;
}

}  // namespace tarnwick::app
