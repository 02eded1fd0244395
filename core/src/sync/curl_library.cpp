/*
 * Opens libcurl at run time, binds its functions into one static table and runs its global
 * initialisation, in that order. The public function keeps the outcome in a static, so these steps
 * run once per process.
 */
#include "sync/curl_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace tarnwick::sync {

namespace {

// The ABI of every libcurl since 7.16 that this header describes.
constexpr const char* soname = "libcurl.so.4";

kdbxmill::Result<const CurlLibrary*, std::string> load()
{
    // Resolving everything now turns an unresolved symbol into an error here instead of a crash at
    // some later call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return kdbxmill::fail(fmt::format("libcurl could not be loaded: {}", ::dlerror()));
    static CurlLibrary curl;
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::decay_t<decltype(slot)>>(::dlsym(library, name));
        return slot != nullptr;
    };
    // The chain stops at the first missing name, so dlerror below describes that one.
    if (!bind(curl.global_init, "curl_global_init") || !bind(curl.easy_init, "curl_easy_init") ||
        !bind(curl.easy_cleanup, "curl_easy_cleanup") || !bind(curl.easy_reset, "curl_easy_reset") ||
        !bind(curl.easy_setopt, "curl_easy_setopt") || !bind(curl.easy_perform, "curl_easy_perform") ||
        !bind(curl.easy_getinfo, "curl_easy_getinfo") || !bind(curl.easy_strerror, "curl_easy_strerror") ||
        !bind(curl.slist_append, "curl_slist_append") || !bind(curl.slist_free_all, "curl_slist_free_all"))
        return kdbxmill::fail(fmt::format("{} lacks a function: {}", soname, ::dlerror()));
    const CURLcode initialised = curl.global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        return kdbxmill::fail(std::string(curl.easy_strerror(initialised)));
    // The library handle is not closed on success, because the table's pointers lead into the
    // loaded code.
    return &curl;
}

}  // namespace

kdbxmill::Result<const CurlLibrary*, std::string> curl_library()
{
    // A function's static is made once, the other callers waiting for it.
    static const kdbxmill::Result<const CurlLibrary*, std::string> loaded = load();
    return loaded;
}

}  // namespace tarnwick::sync
