/*
 * Converts desktop entry values between their written and their plain form, one character at a
 * time. Text from escaped comes back unchanged through unescaped in either mode, since it contains
 * just the escapes both modes decode.
 */
#include "platform/DesktopEntryValue.h"

namespace DesktopEntryValue {

QString unescaped(const QString &raw, OtherEscapes others)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        // Consuming the second character here keeps it from starting another escape: two
        // backslashes and an n become one backslash and an n, not a line break.
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // For a backslash before a dollar sign, Keep yields both characters and DropBackslash
            // the dollar sign alone.
            if (others == OtherEscapes::Keep)
                out += c;
            out += next;
        }
    }
    return out;
}

QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    // A leading tab has already become \t in the loop, so just the space is left to handle. One
    // replacement is enough: two leading spaces become \s and a space.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

} // namespace DesktopEntryValue
