#include "repair/platform/CurlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace repair {
namespace {

std::mutex g_loading;
std::atomic<const CurlLibrary *> g_loaded{nullptr};

template <typename F>
void resolve(void *library, const char *name, F &function, std::string &missing)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function && missing.empty())
        missing = name;
}

} // namespace

const CurlLibrary *curlLibrary(std::string *error)
{
    if (const CurlLibrary *loaded = g_loaded.load(std::memory_order_acquire))
        return loaded;
    const std::lock_guard lock(g_loading);
    if (const CurlLibrary *loaded = g_loaded.load(std::memory_order_relaxed))
        return loaded;

    void *library = dlopen(kCurlFileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error) {
            const char *reason = dlerror();
            *error = reason ? reason : kCurlFileName;
        }
        return nullptr;
    }
    auto *f = new CurlLibrary;
    std::string missing;
    resolve(library, "curl_global_init", f->globalInit, missing);
    resolve(library, "curl_easy_init", f->easyInit, missing);
    resolve(library, "curl_easy_cleanup", f->easyCleanup, missing);
    resolve(library, "curl_easy_setopt", f->easySetopt, missing);
    resolve(library, "curl_easy_getinfo", f->easyGetinfo, missing);
    resolve(library, "curl_easy_perform", f->easyPerform, missing);
    resolve(library, "curl_easy_strerror", f->easyStrerror, missing);
    resolve(library, "curl_url", f->url, missing);
    resolve(library, "curl_url_cleanup", f->urlCleanup, missing);
    resolve(library, "curl_url_set", f->urlSet, missing);
    resolve(library, "curl_url_get", f->urlGet, missing);
    resolve(library, "curl_free", f->free, missing);
    std::string reason;
    if (!missing.empty())
        reason = std::string(kCurlFileName) + " lacks " + missing;
    else if (const CURLcode code = f->globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        reason = std::string(kCurlFileName) + " could not be initialised: " + f->easyStrerror(code);
    if (!reason.empty()) {
        delete f;
        dlclose(library);
        if (error)
            *error = reason;
        return nullptr;
    }
    // Kept, like the library, for the whole run.
    g_loaded.store(f, std::memory_order_release);
    return f;
}

} // namespace repair
