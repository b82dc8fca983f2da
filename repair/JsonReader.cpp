/*
 * Extracts single string values from JSON text by searching for the quoted key, and checks and
 * orders dotted version numbers. jsonString asks jsonValuePos where the value begins, decodes the
 * escapes into bytes, refuses a NUL and passes the rest through sanitizeUtf8. Nesting is not
 * tracked, so a key inside an inner object counts as much as one at the top, and the first match
 * wins. compareVersions expects input that isPlainVersion has accepted.
 */
#include "repair/JsonReader.h"

#include <cstdint>

namespace repair {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Invalid UTF-8 sequences become U+FFFD, as the system converter does on the
// platform the format comes from; valid text passes unchanged.
std::string sanitizeUtf8(const std::string &in)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The masks keep the payload bits of the lead byte: E2 82 AC starts with 2, becomes (2 <<
        // 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC. A byte that cannot lead a sequence
        // matches no branch, so len stays 0 and marks it invalid.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok) {
            // Overlong forms, surrogates and values past U+10FFFF are invalid.
            ok = !(len == 3 && cp < 0x800) && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                 !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        }
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out.append(kReplacement);
            // Only one byte is skipped, so those after a bad lead are examined again: a text cut
            // off after E2 82 yields two replacement characters, and an ASCII character behind a
            // broken lead survives.
            ++i;
        }
    }
    return out;
}

} // namespace

std::size_t jsonValuePos(std::string_view text, std::string_view key)
{
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern.push_back('"');
    pattern.append(key);
    pattern.push_back('"');

    std::size_t found = text.find(pattern);
    while (found != std::string_view::npos) {
        std::size_t p = found + pattern.size();
        while (p < text.size() && isBlank(text[p]))
            ++p;
        // A quoted match without a colon is passed over: for the key channel in
        // {"x":"channel","channel":"beta"} the first hit is followed by a comma, so the search
        // goes on to the second.
        if (p < text.size() && text[p] == ':') {
            ++p;
            while (p < text.size() && isBlank(text[p]))
                ++p;
            // May equal text.size() when nothing follows the colon, so a caller has to check the
            // range before reading there.
            return p;
        }
        found = text.find(pattern, found + 1);
    }
    return kNoPosition;
}

std::optional<std::string> jsonString(std::string_view text, std::string_view key)
{
    std::size_t p = jsonValuePos(text, key);
    if (p == kNoPosition || p >= text.size() || text[p] != '"')
        return std::nullopt;
    ++p;
    std::string bytes;
    while (true) {
        if (p >= text.size())
            return std::nullopt;
        const char c = text[p++];
        if (c == '"')
            break;
        if (c != '\\') {
            bytes.push_back(c);
            continue;
        }
        if (p >= text.size())
            return std::nullopt;
        const char e = text[p++];
        switch (e) {
        case 'n':
            bytes.push_back('\n');
            break;
        case 'r':
            bytes.push_back('\r');
            break;
        case 't':
            bytes.push_back('\t');
            break;
        // Both escapes are dropped; without these cases the default branch would append the
        // letters b and f.
        case 'b':
        case 'f':
            break;
        case 'u': {
            if (p + 4 > text.size())
                return std::nullopt;
            int value = 0;
            bool hex = true;
            for (int k = 0; k < 4; ++k) {
                const int v = hexValue(text[p + k]);
                if (v < 0)
                    hex = false;
                else
                    value = value * 16 + v;
            }
            p += 4;
            // Only ASCII is decoded from this escape: the digits 0041 give 'A', while 00e4 or a
            // digit that is not hexadecimal gives '?'.
            bytes.push_back(hex && value < 0x80 ? char(value) : '?');
            break;
        }
        default:
            bytes.push_back(e);
            break;
        }
    }
    // A NUL would cut the value short in every C interface it reaches, after
    // the checks made on the whole of it.
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return sanitizeUtf8(bytes);
}

bool isPlainVersion(std::string_view version)
{
    if (version.empty() || version.size() > 20)
        return false;
    if (version.front() == '.' || version.back() == '.')
        return false;
    // Digits and dots need no escaping in a query string, and compareVersions relies on this check
    // when it subtracts '0' from each character between the dots.
    for (char c : version) {
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

bool compareVersions(std::string_view offered, std::string_view installed)
{
    std::size_t a = 0;
    std::size_t b = 0;
    auto component = [](std::string_view v, std::size_t &pos) {
        std::uint32_t value = 0;
        while (pos < v.size() && v[pos] != '.') {
            value = value * 10u + std::uint32_t(v[pos] - '0');
            ++pos;
        }
        if (pos < v.size())
            ++pos; // the dot
        return value;
    };
    // Runs until both texts are used up; a side that ends early yields 0 for each further
    // component. With 1.7.3 offered and 1.10 installed, 1 equals 1, then 7 < 10 returns true.
    while (a < offered.size() || b < installed.size()) {
        const std::uint32_t x = component(offered, a);
        const std::uint32_t y = component(installed, b);
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace repair
