#pragma once
// libcurl, loaded the first time a client is made rather than when the program starts: a program
// that never syncs maps neither it nor what it brings (OpenSSL, GnuTLS, LDAP, SSH, RTMP, SASL),
// and starts without relocating them. Once loaded it stays.

#include <curl/curl.h>

#include <string>

#include "util/result.hpp"

namespace tarnwick::sync {

// The functions of libcurl this program calls, bound in the loaded library.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The library, loaded and initialised (curl_global_init) by the first call, from any thread; or
// why it could not be. Every later call gives the first one's answer.
kdbxmill::Result<const CurlLibrary*, std::string> curl_library();

}  // namespace tarnwick::sync
