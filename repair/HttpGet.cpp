/*
 * Performs one blocking https request through a libcurl loaded at run time and turns error codes
 * into text. httpGet checks in order that the library is there, that the address parses and keeps
 * to the length limits, and that its scheme is https; only then does it set up a transfer. While
 * easyPerform blocks, onBody hands the body to the caller's receiver, and a Transfer on httpGet's
 * stack carries the reason for a deliberate stop back to it. The formatters share one number range
 * split at kCurlErrorBase: below it lie errno values, from it on libcurl codes.
 */
#include "repair/HttpGet.h"

#include "repair/platform/CurlLibrary.h"
#include "repair/platform/System.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace repair {
namespace {

// Links httpGet and onBody for one transfer. The pointers are borrowed, which holds because
// easyPerform returns only after the last callback. The flags are needed because libcurl reports
// every stop made by the callback as the same write error.
struct Transfer {
    const CurlLibrary *lib = nullptr;
    CURL *curl = nullptr;
    const BodyReceiver *receiver = nullptr;
    bool stoppedByReceiver = false;
    bool notOk = false; // the final answer is not 200: its body is not read
};

// Libcurl's write callback, run on the thread that called httpGet. A return value other than the
// chunk's length makes libcurl end the transfer.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t length = size * count;
    // The status is asked for at each chunk because it is unknown when the transfer is set up. It
    // starts at 0, so a failed query counts as "not 200" and the text of an error page never
    // reaches the receiver as if it were the file.
    long status = 0;
    t->lib->easyGetinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        t->notOk = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Libcurl may call with no data for an empty body. Returning 0 equals the length and so means
    // success, and the receiver keeps its promise of at least one byte.
    if (length == 0)
        return 0;
    if (!(*t->receiver)(data, length)) {
        t->stoppedByReceiver = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Moves a libcurl code into the shared range, so 7 becomes 12007, and writes it to the log through
// userError.
std::string curlError(CURLcode code, Language language)
{
    return userError(kCurlErrorBase + std::uint32_t(code), language);
}

// A network failure in words, with what to do about it; a number would
// tell the user nothing (the log keeps it).
const char *const *networkWords(CURLcode code)
{
    // In each pair English comes first and German second, the order describeError picks by. The
    // arrays are static because the returned pointer outlives the call.
    static const char *const noServer[] = {
        "The server could not be found. Check the internet connection and try again.",
        "Der Server wurde nicht gefunden. Bitte die Internetverbindung prüfen und es noch "
        "einmal versuchen."};
    static const char *const noConnection[] = {
        "Could not connect to the server. Check the internet connection and try again.",
        "Keine Verbindung zum Server möglich. Bitte die Internetverbindung prüfen und es noch "
        "einmal versuchen."};
    static const char *const timedOut[] = {
        "The server did not answer in time. Check the internet connection and try again.",
        "Der Server hat nicht rechtzeitig geantwortet. Bitte die Internetverbindung prüfen und "
        "es noch einmal versuchen."};
    static const char *const insecure[] = {
        "The secure connection could not be established. Check that the computer's date and "
        "time are right and try again.",
        "Die sichere Verbindung ließ sich nicht aufbauen. Bitte prüfen, ob Datum und Uhrzeit "
        "des Computers stimmen, und es noch einmal versuchen."};
    static const char *const brokeOff[] = {"The connection broke off. Try again.",
                                           "Die Verbindung brach ab. Bitte noch einmal versuchen."};
    static const char *const redirects[] = {
        "The server sent the request on too many times. Try again later.",
        "Der Server hat die Anfrage zu oft weitergeleitet. Bitte später noch einmal versuchen."};
    static const char *const address[] = {
        "The server's address is not valid. Install the launcher again to restore it.",
        "Die Adresse des Servers ist ungültig. Bitte den Launcher neu installieren, damit sie "
        "wieder stimmt."};
    static const char *const other[] = {
        "The download failed on the network. Check the internet connection and try again.",
        "Das Herunterladen scheiterte am Netzwerk. Bitte die Internetverbindung prüfen und es "
        "noch einmal versuchen."};

    // Codes are grouped by what the user can do about them. The default keeps the result from ever
    // being null, and describeError indexes it without a check.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return noServer;
    case CURLE_COULDNT_CONNECT:
        return noConnection;
    case CURLE_OPERATION_TIMEDOUT:
        return timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return insecure;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return brokeOff;
    case CURLE_TOO_MANY_REDIRECTS:
        return redirects;
    case CURLE_URL_MALFORMAT:
        return address;
    default:
        return other;
    }
}

// Words for the system's causes a user can see to; nullptr for any other.
const char *const *wordsFor(std::uint32_t code)
{
    static const char *const full[] = {"The disk is full", "Der Datenträger ist voll"};
    static const char *const sizeLimit[] = {
        "The file is past this session's file-size limit",
        "Die Datei überschreitet die Dateigrößenbegrenzung dieser Sitzung"};
    static const char *const permission[] = {"No permission", "Keine Berechtigung"};
    static const char *const readOnly[] = {"The disk is read-only",
                                           "Der Datenträger ist schreibgeschützt"};
    static const char *const folder[] = {"A folder is in the way", "Ein Ordner steht im Weg"};
    static const char *const notFound[] = {"Not found", "Nicht gefunden"};
    static const char *const disk[] = {"The disk could not be read or written",
                                       "Der Datenträger ließ sich nicht lesen oder beschreiben"};
    static const char *const inUse[] = {"In use by another program",
                                        "Wird von einem anderen Programm benutzt"};
    static const char *const noProgram[] = {"Not a program this computer can run",
                                            "Kein Programm, das dieser Computer ausführen kann"};
    static const char *const noConnection[] = {"Could not connect", "Keine Verbindung möglich"};
    static const char *const timedOut[] = {"Timed out", "Zeitüberschreitung"};

    // A used-up quota (EDQUOT) reads like a full disk, since freeing space helps with both.
    switch (int(code)) {
    case ENOSPC:
    case EDQUOT:
        return full;
    case EFBIG: // past the process's file-size limit: free space does not help
        return sizeLimit;
    case EACCES:
    case EPERM:
        return permission;
    case EROFS:
        return readOnly;
    case EISDIR:
        return folder;
    case ENOENT:
    case ENOTDIR:
        return notFound;
    case EIO:
        return disk;
    case EWOULDBLOCK: // a lock another process holds
    case EBUSY:
    case ETXTBSY:
        return inUse;
    case ENOEXEC:
        return noProgram;
    case ECONNREFUSED:
    case ECONNRESET:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return noConnection;
    case ETIMEDOUT:
        return timedOut;
    default:
        return nullptr;
    }
}

// The length of a part of the address; nothing when it has none.
std::optional<std::size_t> partLength(const CurlLibrary &lib, CURLU *url, CURLUPart part)
{
    // Stays null when the address lacks the part. A string that is handed out belongs to libcurl
    // and has to go back through the library's own free.
    char *text = nullptr;
    std::optional<std::size_t> length;
    if (lib.urlGet(url, part, &text, 0) == CURLUE_OK && text)
        length = std::strlen(text);
    lib.free(text);
    return length;
}

bool withinLimits(const CurlLibrary &lib, CURLU *url)
{
    // The query counts from its "?" on, with any fragment behind it.
    std::size_t query = 0;
    // Each part that is present adds its length and one for its "?" or "#": "?a=b#top" counts 4 +
    // 4 = 8. A part that is absent adds nothing, and a length equal to its limit still passes.
    if (const auto length = partLength(lib, url, CURLUPART_QUERY))
        query += 1 + *length;
    if (const auto length = partLength(lib, url, CURLUPART_FRAGMENT))
        query += 1 + *length;
    return partLength(lib, url, CURLUPART_HOST).value_or(0) <= kMaxHostLength &&
           partLength(lib, url, CURLUPART_PATH).value_or(0) <= kMaxPathLength &&
           query <= kMaxQueryLength;
}

} // namespace

// Returns before easyPerform leave the status at 0. The receiver is called from inside this
// function, so it may refer to the caller's local variables.
HttpResult httpGet(const std::string &url, const BodyReceiver &receiver, const HttpOptions &options)
{
    HttpResult result;
    std::string missing;
    // The loader's reason goes to the log only; the user reads which package to install.
    const CurlLibrary *lib = curlLibrary(&missing);
    if (!lib) {
        writeLogLine(std::string(kCurlFileName) + " could not be loaded: " + missing);
        result.error = curlMissingText(options.language);
        return result;
    }

    // The scheme is judged on the parsed address, so nothing is sent to
    // anything but https.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(lib->url(), lib->urlCleanup);
    // The C string ends at the first NUL, so an address containing one would be judged in
    // shortened form; it is refused instead. The order counts: withinLimits reads what urlSet has
    // filled in. No default scheme is asked for, so "example.org/x" already fails here.
    if (!parsed || url.find('\0') != std::string::npos ||
        lib->urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        !withinLimits(*lib, parsed.get())) {
        result.error = curlError(CURLE_URL_MALFORMAT, options.language);
        return result;
    }
    char *scheme = nullptr;
    const bool https = lib->urlGet(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                       scheme && std::strcmp(scheme, "https") == 0;
    // Released before the branch, so that both outcomes give the string back; the comparison is
    // already done.
    lib->free(scheme);
    if (!https) {
        result.error =
            pick(options.language,
                 "Only HTTPS addresses are allowed: ", "Nur HTTPS-Adressen sind erlaubt: ") +
            url;
        return result;
    }

    // Declared after the parsed address and therefore destroyed before it, because the easy handle
    // refers to that address for as long as it is in use.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(lib->easyInit(), lib->easyCleanup);
    if (!curl) {
        result.error = curlError(CURLE_FAILED_INIT, options.language);
        return result;
    }
    Transfer transfer;
    transfer.lib = lib;
    transfer.curl = curl.get();
    transfer.receiver = &receiver;
    const std::string agent = std::string("RerideDudaRuvedidiRepair/") + kToolVersion;
    CURL *c = curl.get();
    // Hands over the address that was just checked instead of its text, so no second parse can
    // read it differently.
    lib->easySetopt(c, CURLOPT_CURLU, parsed.get());
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // The scheme check above sees only the first address; this option holds redirect targets to
    // https as well.
    lib->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Number options travel as long through a variable argument list, hence the L on the literals:
    // a plain int could be read with the wrong width.
    lib->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easySetopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host that was asked for.
    lib->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
        // The tests' own authority for their loopback server; checks stay on.
        lib->easySetopt(c, CURLOPT_CAINFO, options.extraCaFile.c_str());
    }
    lib->easySetopt(c, CURLOPT_USERAGENT, agent.c_str());
    // Keeps libcurl from using signals for its timeouts, which would not suit a process where the
    // download runs on a thread of its own.
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    // Less than one byte a second for the stall time ends the transfer as timed out. There is no
    // limit on the whole duration, so a slow but moving download goes on. The receiver is not
    // called while nothing arrives, so during a stall this limit is what ends the wait.
    lib->easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->easySetopt(c, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    lib->easySetopt(c, CURLOPT_BUFFERSIZE, 65536L);
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, onBody);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = lib->easyPerform(c);
    // Read even after a failure: a connection that breaks off in the middle of the file gives
    // status 200 together with an error text, so a caller has to look at both.
    long status = 0;
    lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = std::uint32_t(status);
    // The flags are asked before the code, since a stop by onBody also leaves a write error there
    // that would read as a network failure. A 404 ends with an empty error whether or not it had a
    // body.
    if (transfer.stoppedByReceiver)
        result.error = "-";
    else if (transfer.notOk)
        result.error.clear();
    else if (code != CURLE_OK)
        result.error = curlError(code, options.language);
    return result;
}

std::string formatError(std::uint32_t code)
{
    std::string message;
    // Codes 12000 to 12999 are libcurl's, the others errno. Without the library, 12007 becomes
    // "libcurl error 7 (12007)".
    if (code >= kCurlErrorBase && code < kCurlErrorBase + 1000) {
        const CurlLibrary *lib = curlLibrary();
        message = lib ? lib->easyStrerror(CURLcode(code - kCurlErrorBase))
                      : "libcurl error " + std::to_string(code - kCurlErrorBase);
    } else {
        char buffer[256] = {};
        // The GNU variant returns the message, which may not be the buffer.
        message = strerror_r(int(code), buffer, sizeof buffer);
    }
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message + " (" + std::to_string(code) + ")";
}

// A libcurl code yields words alone. A system code keeps its number: 28 gives "The disk is full
// (28)", and one without words of its own, such as 22, gives "System error (22)".
std::string describeError(std::uint32_t code, Language language)
{
    if (code >= kCurlErrorBase) {
        const char *const *words = networkWords(CURLcode(code - kCurlErrorBase));
        return pick(language, words[0], words[1]);
    }
    const char *const *words = wordsFor(code);
    const std::string text =
        words ? pick(language, words[0], words[1]) : pick(language, "System error", "Systemfehler");
    return text + " (" + std::to_string(code) + ")";
}

// Each call adds a line to the log, so call it once per failure; describeError gives the same text
// without logging.
std::string userError(std::uint32_t code, Language language)
{
    writeLogLine(formatError(code));
    return describeError(code, language);
}

// Pieced together because the file name and the package name stand inside the sentence in both
// languages.
std::string curlMissingText(Language language)
{
    return pick(language, "Downloading needs the system library ",
                "Zum Herunterladen wird die Systembibliothek ") +
           kCurlFileName +
           pick(language,
                ", which could not be loaded. Install it (on Debian and Ubuntu: the package ",
                " gebraucht, die sich nicht laden ließ. Bitte installieren (unter Debian und "
                "Ubuntu: das Paket ") +
           kCurlPackage + pick(language, ") and try again.", ") und noch einmal versuchen.");
}

} // namespace repair
