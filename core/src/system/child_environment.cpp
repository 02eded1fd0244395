/*
 * Keeps one process-wide list of the variable names set for web processes and builds, on request,
 * a copy of the environment with those names filtered out. The copy owns its strings, while the
 * pointer list made from it only borrows them, so the copy must stay alive and unchanged until the
 * spawn is done.
 */
#include "system/child_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace tarnwick::system {

namespace {

std::vector<std::string>& names()
{
    static std::vector<std::string> set_here;
    return set_here;
}

}  // namespace

void set_for_web_processes_only(const char* name, const char* value)
{
    if (std::getenv(name))
        return;
    ::setenv(name, value, 1);
    names().emplace_back(name);
}

const std::vector<std::string>& kept_from_children()
{
    return names();
}

std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // Whole names are compared, so keeping back FOO does not drop FOOBAR=1.
        if (std::ranges::find(names(), name) == names().end())
            entries.emplace_back(text);
    }
    return entries;
}

std::vector<char*> environment_pointers(std::vector<std::string>& entries)
{
    std::vector<char*> pointers;
    pointers.reserve(entries.size() + 1);
    for (std::string& entry : entries)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace tarnwick::system
