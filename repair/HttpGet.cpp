#include "repair/HttpGet.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace repair {
namespace {

struct Transfer {
    CURL *curl = nullptr;
    const BodyReceiver *receiver = nullptr;
    bool stoppedByReceiver = false;
    bool notOk = false; // the final answer is not 200: its body is not read
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        t->notOk = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (length == 0)
        return 0;
    if (!(*t->receiver)(data, length)) {
        t->stoppedByReceiver = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

std::string curlError(CURLcode code)
{
    return formatError(kCurlErrorBase + std::uint32_t(code));
}

// The length of a part of the address; nothing when it has none.
std::optional<std::size_t> partLength(CURLU *url, CURLUPart part)
{
    char *text = nullptr;
    std::optional<std::size_t> length;
    if (curl_url_get(url, part, &text, 0) == CURLUE_OK && text)
        length = std::strlen(text);
    curl_free(text);
    return length;
}

bool withinLimits(CURLU *url)
{
    // The query counts from its "?" on, with any fragment behind it.
    std::size_t query = 0;
    if (const auto length = partLength(url, CURLUPART_QUERY))
        query += 1 + *length;
    if (const auto length = partLength(url, CURLUPART_FRAGMENT))
        query += 1 + *length;
    return partLength(url, CURLUPART_HOST).value_or(0) <= kMaxHostLength &&
           partLength(url, CURLUPART_PATH).value_or(0) <= kMaxPathLength &&
           query <= kMaxQueryLength;
}

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResult httpGet(const std::string &url, const BodyReceiver &receiver, const HttpOptions &options)
{
    HttpResult result;
    initOnce();

    // The scheme is judged on the parsed address, so nothing is sent to
    // anything but https.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || url.find('\0') != std::string::npos ||
        curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        !withinLimits(parsed.get())) {
        result.error = curlError(CURLE_URL_MALFORMAT);
        return result;
    }
    char *scheme = nullptr;
    const bool https = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                       scheme && std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    if (!https) {
        result.error =
            pick(options.language,
                 "Only HTTPS addresses are allowed: ", "Nur HTTPS-Adressen sind erlaubt: ") +
            url;
        return result;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = curlError(CURLE_FAILED_INIT);
        return result;
    }
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.receiver = &receiver;
    const std::string agent = std::string("RerideDudaRuvedidiRepair/") + kToolVersion;
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty()) {
        // The tests' own authority for their loopback server; checks stay on.
        curl_easy_setopt(c, CURLOPT_CAINFO, options.extraCaFile.c_str());
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.status = std::uint32_t(status);
    if (transfer.stoppedByReceiver)
        result.error = "-";
    else if (transfer.notOk)
        result.error.clear();
    else if (code != CURLE_OK)
        result.error = curlError(code);
    return result;
}

std::string formatError(std::uint32_t code)
{
    std::string message;
    if (code >= kCurlErrorBase && code < kCurlErrorBase + 1000) {
        message = curl_easy_strerror(CURLcode(code - kCurlErrorBase));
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

} // namespace repair
