#pragma once

// The tool's only network access: one blocking HTTPS GET through libcurl
// whose body goes chunk by chunk to a receiver, and the formatters that turn
// system and libcurl error codes into one line: in the tool's own words for
// the user, as the system says it for the log. Only https is
// spoken, for the address and for every redirect; peer and host are always
// verified. A proxy is used only where libcurl's environment variables
// (https_proxy, all_proxy, no_proxy) name one; nothing discovers it.

#include "repair/RepairTexts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace repair {

struct HttpResult {
    // HTTP status of the final answer; 0 when none was obtained.
    std::uint32_t status = 0;
    // Empty when the request went through (whatever the status); a
    // describeError text when a step failed; "-" when the receiver stopped.
    std::string error;
};

// Called once per chunk of 1 to 65,536 bytes, only for a 200 answer; false
// stops the transfer.
using BodyReceiver = std::function<bool(const char *data, std::size_t length)>;

struct HttpOptions {
    // An extra CA bundle to trust besides the system's. Only the tests set
    // it, for their loopback server; the program never does.
    std::string extraCaFile;
    long connectTimeoutSeconds = 15;
    // A transfer that delivers nothing for this long ends.
    long stallTimeoutSeconds = 30;
    long maxRedirects = 5;
    Language language = Language::English;
};

// The longest host name, path and query (from its "?" on) an address may
// have; a longer one is refused like an address that cannot be parsed.
inline constexpr std::size_t kMaxHostLength = 256;
inline constexpr std::size_t kMaxPathLength = 2048;
inline constexpr std::size_t kMaxQueryLength = 2048;

// Library error codes are offset by this before formatError.
inline constexpr std::uint32_t kCurlErrorBase = 12000;

HttpResult httpGet(const std::string &url, const BodyReceiver &receiver,
                   const HttpOptions &options);

// The message of a system (errno) or libcurl (12000 + code) error without
// its trailing full stops and line breaks, a blank and the code in
// parentheses: "No such file or directory (2)". English whatever the
// language: the log's line.
std::string formatError(std::uint32_t code);

// The same error in the tool's own words and language. A network failure
// (libcurl's) is said in words with what to do about it ("Could not connect
// to the server. Check the internet connection and try again."), never as a
// number; a system error names the common causes with the code in
// parentheses ("Keine Berechtigung (13)"), any other as an error and its
// code.
std::string describeError(std::uint32_t code, Language language);

// describeError's line for the user; formatError's goes to the log.
std::string userError(std::uint32_t code, Language language);

// The message for a computer without libcurl: which system library is
// missing and which package brings it.
std::string curlMissingText(Language language);

} // namespace repair
