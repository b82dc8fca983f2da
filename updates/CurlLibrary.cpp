/*
 * Loads libcurl at run time and hands out one table of its functions, along with a share handle
 * that lets transfers reuse DNS results and TLS sessions. The first successful get() builds and
 * publishes the table; later calls return it without locking. A failure publishes nothing, so the
 * next call tries again.
 */
#include "updates/CurlLibrary.h"

#include "core/Log.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

// Serialises loading and also guards g_fileName.
std::mutex g_loading;
// One lock for each kind of data the transfers share.
std::mutex g_shared[CURL_LOCK_DATA_LAST];

// libcurl passes the kind of data, which is the index of its lock. Read and write access are not
// told apart: both lock exclusively.
void lockShared(CURL *, curl_lock_data data, curl_lock_access, void *)
{
    g_shared[data].lock();
}

void unlockShared(CURL *, curl_lock_data data, void *)
{
    g_shared[data].unlock();
}
// Set only when the table is complete, so a reader sees either null or a finished one.
std::atomic<const CurlLibrary *> g_loaded{nullptr};
QByteArray g_fileName = CurlLibrary::kFileName;

// Notes only the first missing name, so get() can resolve everything and test once at the end.
template <typename F>
bool resolve(void *library, const char *name, F &function, QString *missing)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function && missing->isEmpty())
        *missing = QString::fromLatin1(name);
    return function != nullptr;
}

} // namespace

const CurlLibrary *CurlLibrary::get(QString *error)
{
    if (const CurlLibrary *loaded = g_loaded.load(std::memory_order_acquire))
        return loaded;
    const std::lock_guard lock(g_loading);
    // Another thread may have finished loading while this one waited. Relaxed order is enough
    // here, since the mutex already orders the accesses.
    if (const CurlLibrary *loaded = g_loaded.load(std::memory_order_relaxed))
        return loaded;

    const QString name = QString::fromLocal8Bit(g_fileName);
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a transfer.
    void *library = dlopen(g_fileName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const QString reason = QString::fromLocal8Bit(dlerror());
        logError(QStringLiteral("Downloads: %1 could not be loaded: %2").arg(name, reason));
        if (error)
            *error = reason;
        return nullptr;
    }
    auto *f = new CurlLibrary;
    QString missing;
    resolve(library, "curl_global_init", f->globalInit, &missing);
    resolve(library, "curl_easy_init", f->easyInit, &missing);
    resolve(library, "curl_easy_cleanup", f->easyCleanup, &missing);
    resolve(library, "curl_easy_reset", f->easyReset, &missing);
    resolve(library, "curl_easy_setopt", f->easySetopt, &missing);
    resolve(library, "curl_easy_pause", f->easyPause, &missing);
    resolve(library, "curl_easy_strerror", f->easyStrerror, &missing);
    resolve(library, "curl_multi_init", f->multiInit, &missing);
    resolve(library, "curl_multi_cleanup", f->multiCleanup, &missing);
    resolve(library, "curl_multi_add_handle", f->multiAddHandle, &missing);
    resolve(library, "curl_multi_remove_handle", f->multiRemoveHandle, &missing);
    resolve(library, "curl_multi_perform", f->multiPerform, &missing);
    resolve(library, "curl_multi_info_read", f->multiInfoRead, &missing);
    resolve(library, "curl_multi_poll", f->multiPoll, &missing);
    resolve(library, "curl_share_init", f->shareInit, &missing);
    resolve(library, "curl_share_setopt", f->shareSetopt, &missing);
    QString reason;
    // The initialisation runs only when nothing is missing; its pointer could be null otherwise.
    if (!missing.isEmpty())
        reason = QStringLiteral("%1 lacks %2").arg(name, missing);
    else if (const CURLcode code = f->globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        reason = QStringLiteral("%1 could not be initialised: %2")
                     .arg(name, QString::fromUtf8(f->easyStrerror(code)));
    if (!reason.isEmpty()) {
        logError(QStringLiteral("Downloads: ") + reason);
        // The reason is already a QString copy, so it outlives the library's own text.
        delete f;
        dlclose(library);
        if (error)
            *error = reason;
        return nullptr;
    }
    // A null share is no failure: the table is still published, and its users must expect it.
    f->share = f->shareInit();
    if (f->share) {
        f->shareSetopt(f->share, CURLSHOPT_LOCKFUNC, &lockShared);
        f->shareSetopt(f->share, CURLSHOPT_UNLOCKFUNC, &unlockShared);
        for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            f->shareSetopt(f->share, CURLSHOPT_SHARE, data);
    }
    // Kept, like the library, for the whole run: transfers on any thread
    // use them.
    g_loaded.store(f, std::memory_order_release);
    logInfo(QStringLiteral("Downloads: %1 loaded").arg(name));
    return f;
}

// Has an effect only until a load succeeds; after that get() keeps returning the loaded table.
void CurlLibrary::setFileNameForTesting(const QByteArray &fileName)
{
    const std::lock_guard lock(g_loading);
    g_fileName = fileName;
}
