#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

// The functions of libcurl that downloads use. The library is opened when the
// first download starts rather than linked: with its own dependencies (TLS,
// LDAP, SASL, Kerberos, SSH, RTMP, ...) it brings a tree of libraries that a
// run without downloads never needs, and loading them at start cost the idle
// launcher memory and its first frame time.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    // Takes the same arguments as curl_easy_setopt, without its type checks.
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_pause) easyPause = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_share_init) shareInit = nullptr;
    decltype(&curl_share_setopt) shareSetopt = nullptr;

    // Host look-ups and TLS sessions that every transfer shares, whatever
    // its thread. Connections are not shared: libcurl does not support one
    // connection cache used by threads at the same time, so each transfer
    // thread keeps its own (see DownloadThreads). Null when curl could not
    // make it; transfers then look up and shake hands on their own.
    CURLSH *share = nullptr;

    // The library this program was built for.
    static constexpr char kFileName[] = "libcurl.so.4";

    // The process's libcurl, opened and initialised on the first call; safe
    // on any thread. Null when it could not be opened or lacks a function,
    // with the reason in *error (and a log line); a later call tries again,
    // so a library installed meanwhile is found without a restart. Once
    // loaded it stays for the whole run.
    static const CurlLibrary *get(QString *error);

    // Opens fileName instead from the next attempt on, as long as none
    // succeeded yet; tests use it to see a missing library.
    static void setFileNameForTesting(const QByteArray &fileName);
};
