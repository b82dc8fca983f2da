#pragma once

// libcurl, opened when the tool first needs it rather than linked: a
// computer without it still runs the tool, which then says which system
// library is missing instead of the dynamic loader refusing to start it.

#include <curl/curl.h>

#include <string>

namespace repair {

struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    // Take the same arguments as curl_easy_setopt and curl_easy_getinfo,
    // without their type checks.
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_free) free = nullptr;
};

// The library this program was built for.
inline constexpr const char *kCurlFileName = "libcurl.so.4";
// The Debian and Ubuntu package that brings it.
inline constexpr const char *kCurlPackage = "libcurl4";

// The process's libcurl, opened and initialised on the first call (safe on
// any thread) and kept for the whole run. Null when it cannot be opened or
// lacks a function, with the loader's reason in *error; a later call tries
// again.
const CurlLibrary *curlLibrary(std::string *error = nullptr);

} // namespace repair
