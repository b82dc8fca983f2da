#include "platform/PeerText.h"

#include <algorithm>

namespace {

constexpr QChar kEllipsis(0x2026);

bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// A run of blanks and breaks becomes one (a break where the run held
// one and lines are kept), and none leads the text.
void appendBlank(QString &out, QChar blank)
{
    if (out.isEmpty())
        return;
    QChar &last = out.back();
    if (last == QLatin1Char(' ') || last == QLatin1Char('\n')) {
        if (blank == QLatin1Char('\n'))
            last = blank;
        return;
    }
    out += blank;
}

QString clean(const QString &in, qsizetype maxChars, bool keepLines)
{
    QString out;
    out.reserve(std::min(in.size(), maxChars + 2));
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char16_t u = in.at(i).unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= in.size() || !QChar::isLowSurrogate(in.at(i + 1).unicode()))
                continue;
            out += in.at(i);
            out += in.at(++i);
        } else if (QChar::isLowSurrogate(u)) {
            continue;
        } else if (isLineBreak(u)) {
            appendBlank(out, keepLines ? QLatin1Char('\n') : QLatin1Char(' '));
        } else if (u == ' ' || u == '\t') {
            appendBlank(out, QLatin1Char(' '));
        } else if (!PeerText::isHidden(u)) {
            out += QChar(u);
        }
        // Far enough past the bound to know that the text is cut: at most
        // one blank ends it.
        if (out.size() > maxChars + 1)
            break;
    }
    if (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\n')))
        out.chop(1);
    if (out.size() <= maxChars)
        return out;
    qsizetype cut = std::max<qsizetype>(maxChars - 1, 0);
    // Never between the halves of a surrogate pair.
    if (cut > 0 && out.at(cut - 1).isHighSurrogate())
        --cut;
    out.truncate(cut);
    while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\n')))
        out.chop(1);
    if (maxChars > 0)
        out += kEllipsis;
    return out;
}

} // namespace

namespace PeerText {

bool isHidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString line(const QString &text, qsizetype maxChars)
{
    return clean(text, maxChars, false);
}

QString text(const QString &text, qsizetype maxChars)
{
    return clean(text, maxChars, true);
}

} // namespace PeerText
