#include "platform/PeerText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr QChar kEllipsis(0x2026);
constexpr char32_t kZwsp = 0x200b;
constexpr char32_t kZwnj = 0x200c;
constexpr char32_t kZwj = 0x200d;
constexpr char32_t kBlackFlag = 0x1f3f4;
constexpr char32_t kCancelTag = 0xe007f;

enum class Shape {
    Line,    // one line, blanks folded
    Lines,   // lines kept, blanks folded
    Message, // lines, blanks and direction marks as written
};

bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isDirectionMark(char32_t c)
{
    return c == 0x200e || c == 0x200f || c == 0x061c;
}

bool isTag(char32_t c)
{
    return c >= 0xe0000 && c <= 0xe007f;
}

bool isVariationSelector(char32_t c)
{
    return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool isMongolianSelector(char32_t c)
{
    return (c >= 0x180b && c <= 0x180d) || c == 0x180f;
}

// Characters that show nothing by themselves: the default-ignorable code
// points, the interlinear annotation marks and the Hangul fillers (letters
// by their category, blank on screen). The joiners, selectors and tags are judged by what surrounds
// them, elsewhere.
bool isInvisible(char32_t c)
{
    return c == 0x00ad || c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           c == 0x180e || c == kZwsp || (c >= 0x2060 && c <= 0x206f) || c == 0x3164 ||
           c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfffb) ||
           (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

// Blanks other than the plain one (no-break, em, ideographic spaces), and
// the Braille pattern blank: a symbol by its category, drawn as a blank.
bool isOtherBlank(char32_t c)
{
    return (c != ' ' && QChar::category(c) == QChar::Separator_Space) || c == 0x2800;
}

// Scripts whose spelling uses the zero-width joiner and non-joiner between
// letters (Persian words, Indic conjuncts).
bool writtenWithJoiners(QChar::Script s)
{
    switch (s) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Mandaic:
    case QChar::Script_Mongolian:
    case QChar::Script_PhagsPa:
    case QChar::Script_Manichaean:
    case QChar::Script_PsalterPahlavi:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Tibetan:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
    case QChar::Script_Balinese:
    case QChar::Script_Javanese:
    case QChar::Script_Sundanese:
        return true;
    default:
        return false;
    }
}

// The code point that starts at `i` (an unpaired surrogate gives 0) and
// how many units it takes.
char32_t codePointAt(const QString &s, qsizetype i, int *units)
{
    *units = 1;
    if (i >= s.size())
        return 0;
    const char16_t u = s.at(i).unicode();
    if (QChar::isHighSurrogate(u)) {
        if (i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            *units = 2;
            return QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
        }
        return 0;
    }
    return QChar::isLowSurrogate(u) ? 0 : char32_t(u);
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

char32_t lastCodePoint(const QString &s, qsizetype end)
{
    if (end <= 0)
        return 0;
    const char16_t u = s.at(end - 1).unicode();
    if (QChar::isLowSurrogate(u) && end >= 2 && QChar::isHighSurrogate(s.at(end - 2).unicode()))
        return QChar::surrogateToUcs4(s.at(end - 2).unicode(), u);
    return u;
}

// The script of the last letter written, past the marks that follow it.
QChar::Script lastScript(const QString &out)
{
    qsizetype end = out.size();
    while (end > 0) {
        const char32_t c = lastCodePoint(out, end);
        const QChar::Script s = QChar::script(c);
        if (s != QChar::Script_Inherited)
            return s;
        end -= QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return QChar::Script_Unknown;
}

// Whether a joiner after what was written is part of the text: it joins
// two emoji into one (a family, a profession), or it follows a letter of a
// script written with joiners (where one at the end of a word matters too,
// as in Malayalam). One in a row is enough.
bool joinerNeeded(const QString &out, char32_t joiner, char32_t next)
{
    if (out.isEmpty())
        return false;
    const char32_t before = lastCodePoint(out, out.size());
    if (before == kZwj || before == kZwnj)
        return false;
    const QChar::Category nextKind = QChar::category(next);
    const bool attaches = QChar::isMark(next) || nextKind == QChar::Other_Format ||
                          nextKind == QChar::Symbol_Modifier;
    if (joiner == kZwj && next != 0 && !attaches) {
        // The emoji rule of the grapheme clusters decides: the joiner binds
        // `next` to what went before only inside an emoji sequence.
        QString probe = out.right(std::min<qsizetype>(out.size(), 24));
        probe += QChar(kZwj);
        const qsizetype at = probe.size();
        probe += QString::fromUcs4(&next, 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, probe);
        finder.setPosition(at);
        if (!finder.isAtBoundary())
            return true;
    }
    return writtenWithJoiners(lastScript(out));
}

// An emoji tag sequence (the flags of England, Scotland and Wales): the
// black flag, tag letters, the cancel tag. Its length from `i`, 0 when none
// starts there.
qsizetype tagSequenceAt(const QString &in, qsizetype i)
{
    int units = 0;
    if (codePointAt(in, i, &units) != kBlackFlag)
        return 0;
    qsizetype j = i + units;
    int tags = 0;
    for (;;) {
        const char32_t c = codePointAt(in, j, &units);
        if (c == kCancelTag)
            return tags > 0 ? j + units - i : 0;
        if (c < 0xe0020 || c > 0xe007e)
            return 0;
        ++tags;
        j += units;
    }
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

bool endsInBlank(const QString &out)
{
    return !out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\n'));
}

// `limit`: stop once the text is this long (the caller cuts it).
QString clean(const QString &in, Shape shape, qsizetype limit)
{
    const bool folds = shape != Shape::Message;
    QString out;
    out.reserve(std::min(in.size(), limit + 2));
    int units = 0;
    for (qsizetype i = 0; i < in.size(); i += units) {
        const char32_t c = codePointAt(in, i, &units);
        if (c == 0)
            continue; // half a surrogate pair
        if (isLineBreak(c)) {
            if (shape == Shape::Message) {
                // "\r\n" is one break.
                if (!(c == '\n' && i > 0 && in.at(i - 1) == QLatin1Char('\r')))
                    out += QLatin1Char('\n');
            } else {
                appendBlank(out, shape == Shape::Lines ? QLatin1Char('\n') : QLatin1Char(' '));
            }
        } else if (c == ' ' || c == '\t' || isOtherBlank(c)) {
            if (folds)
                appendBlank(out, QLatin1Char(' '));
            else
                appendCodePoint(out, c);
        } else if (PeerText::isHidden(c)) {
            continue;
        } else if (isDirectionMark(c) || c == kZwsp) {
            // Right-to-left writing and scripts without blanks between
            // words need them in running text; a name stands alone.
            if (!folds)
                appendCodePoint(out, c);
        } else if (c == kZwj || c == kZwnj) {
            int nextUnits = 0;
            if (joinerNeeded(out, c, codePointAt(in, i + units, &nextUnits)))
                appendCodePoint(out, c);
        } else if (isVariationSelector(c) || isMongolianSelector(c)) {
            // They choose the look of the character before them; alone
            // they show nothing.
            const char32_t before = lastCodePoint(out, out.size());
            const bool fits = isMongolianSelector(c)
                                  ? QChar::script(before) == QChar::Script_Mongolian
                                  : before != 0 && !endsInBlank(out);
            if (fits)
                appendCodePoint(out, c);
        } else if (const qsizetype flag = tagSequenceAt(in, i)) {
            out += in.mid(i, flag);
            units = int(flag);
        } else if (isTag(c) || isInvisible(c)) {
            continue;
        } else {
            appendCodePoint(out, c);
        }
        if (out.size() > limit)
            break;
    }
    return out;
}

QString bounded(const QString &in, qsizetype maxChars, Shape shape)
{
    // Far enough past the bound to know that the text is cut: at most one
    // blank ends it.
    QString out = clean(in, shape, maxChars + 1);
    if (endsInBlank(out))
        out.chop(1);
    if (out.size() <= maxChars)
        return out;
    qsizetype cut = std::max<qsizetype>(maxChars - 1, 0);
    // Between whole characters as a reader sees them: a flag, an emoji
    // sequence or a letter with its marks stays whole or goes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
    finder.setPosition(cut);
    if (!finder.isAtBoundary())
        cut = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    // The finder can report a boundary inside a surrogate pair (after a
    // consonant with virama, say): a pair stays whole.
    if (cut > 0 && out.at(cut - 1).isHighSurrogate())
        --cut;
    out.truncate(cut);
    while (endsInBlank(out))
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
    return bounded(text, maxChars, Shape::Line);
}

QString text(const QString &text, qsizetype maxChars)
{
    return bounded(text, maxChars, Shape::Lines);
}

QString message(const QString &text)
{
    return hasVisible(text) ? clean(text, Shape::Message, text.size()) : QString();
}

bool hasVisible(const QString &text)
{
    // The first character line() would keep decides; blanks never lead.
    return !clean(text, Shape::Line, 0).isEmpty();
}

} // namespace PeerText
