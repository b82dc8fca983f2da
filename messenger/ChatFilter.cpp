/*
 * Checks chat text against configured word lists and allowed link hosts. Text and terms pass
 * through the same normalisation, which lower-cases, turns look-alike characters into letters and
 * collapses repeats, so a disguised spelling meets the plain term. The word lists and the allowed
 * hosts are set separately, each call replacing what was there; until then no term matches and no
 * host is allowed. Removing links and building the HTML share one host check.
 */
#include "messenger/ChatFilter.h"

#include "core/SafeUrl.h"
#include "messenger/MessengerConstants.h"
#include "platform/PeerText.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Exception words of this length or more also exempt the longer words that
// contain them.
constexpr int kFragmentLength = 5;

// Expects lower-cased text, so capitals have no cases of their own. The result can be longer than
// the input, as one character may give two letters. Digits are mapped in plain numbers too: "10"
// becomes "io".
QString mapCharacter(QChar c)
{
    switch (c.unicode()) {
    case '$':
        return QStringLiteral("s");
    case '0':
        return QStringLiteral("o");
    case '1':
        return QStringLiteral("i");
    case '3':
        return QStringLiteral("e");
    case '4':
        return QStringLiteral("a");
    case '5':
        return QStringLiteral("s");
    case '7':
        return QStringLiteral("t");
    case '8':
        return QStringLiteral("b");
    case '@':
        return QStringLiteral("a");
    case 0x00DF:
        return QStringLiteral("ss");
    case 0x00E4:
        return QStringLiteral("ae");
    case 0x00F6:
        return QStringLiteral("oe");
    case 0x00FC:
        return QStringLiteral("ue");
    case 0x00E0:
    case 0x00E1:
    case 0x00E2:
    case 0x00E3:
    case 0x00E5:
        return QStringLiteral("a");
    case 0x00E7:
        return QStringLiteral("c");
    case 0x00E8:
    case 0x00E9:
    case 0x00EA:
    case 0x00EB:
        return QStringLiteral("e");
    case 0x00EC:
    case 0x00ED:
    case 0x00EE:
    case 0x00EF:
        return QStringLiteral("i");
    case 0x00F1:
        return QStringLiteral("n");
    case 0x00F2:
    case 0x00F3:
    case 0x00F4:
    case 0x00F5:
    case 0x00F8:
        return QStringLiteral("o");
    case 0x00F9:
    case 0x00FA:
    case 0x00FB:
        return QStringLiteral("u");
    case 0x20AC:
        return QStringLiteral("e");
    default:
        return QString(c);
    }
}

const QRegularExpression &separatorPattern()
{
    // Reads "!" or "|" as an "i" only directly between two letters: "h!t" becomes "hit", while the
    // mark in "hit!" stays and later turns into a space. The neighbours are only looked at, not
    // consumed, so both marks in "a!b!c" are found.
    static const QRegularExpression re(QStringLiteral("(?<=[a-z])[!|](?=[a-z])"));
    return re;
}

const QRegularExpression &nonLetterPattern()
{
    static const QRegularExpression re(QStringLiteral("[^a-z]+"));
    return re;
}

const QRegularExpression &repeatPattern()
{
    static const QRegularExpression re(QStringLiteral("(.)\\1+"));
    return re;
}

const QRegularExpression &richLinkPattern()
{
    static const QRegularExpression re(QStringLiteral(R"((https?://[^\s<>"']+|www\.[^\s<>"']+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString chopTrailing(QString s, const QString &characters)
{
    while (!s.isEmpty() && characters.contains(s.back()))
        s.chop(1);
    return s;
}

// Joins a run of three or more single letters, so the spaced-out "b a d" becomes "bad"; one or two
// letters stay words of their own. The run is cleared for the next one.
void emitLetters(QStringList &letters, QStringList &out)
{
    if (letters.size() >= 3)
        out.append(letters.join(QString()));
    else
        out.append(letters);
    letters.clear();
}

} // namespace

bool FilterPattern::matches(const QStringList &collapsed, const QList<bool> &exceptions,
                            const QString &padded) const
{
    // A term without a usable letter has no tokens; its empty string would otherwise be a prefix
    // of every word.
    if (tokens.isEmpty())
        return false;
    // The spaces at both ends demand whole words: "bad word" is found in " a bad word here " but
    // not in " a bad words here ". Exceptions are not consulted for a phrase.
    if (tokens.size() >= 2 &&
        padded.contains(QLatin1Char(' ') + tokens.join(QLatin1Char(' ')) + QLatin1Char(' ')))
        return true;
    // Joining the tokens also finds a phrase written as one word, such as "badword".
    const QString t = tokens.join(QString());
    for (qsizetype i = 0; i < collapsed.size(); ++i) {
        if (exceptions.value(i))
            continue;
        const QString &word = collapsed.at(i);
        // The length counts after collapsing: "hello" is held as "helo", 4 letters, and so is
        // treated as short. A long term matches anywhere inside a word, a short one only at its
        // start and with a listed ending, which keeps it from hitting unrelated words.
        if (t.size() >= kFragmentLength) {
            if (word.contains(t))
                return true;
        } else if (word.startsWith(t)) {
            const QString ending = word.mid(t.size());
            if (blockedTermEndings.contains(ending))
                return true;
        }
    }
    return false;
}

QStringList ChatFilter::normalize(const QString &text)
{
    const QString lower = text.toLower();
    QString mapped;
    mapped.reserve(lower.size());
    for (QChar c : lower)
        mapped += mapCharacter(c);
    // Runs after the mapping, because it needs letters on both sides, and before other characters
    // become spaces: "$!t" turns into "s!t" and then "sit".
    mapped.replace(separatorPattern(), QStringLiteral("i"));
    mapped.replace(nonLetterPattern(), QStringLiteral(" "));
    const QStringList parts = mapped.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QStringList out;
    QStringList letters;
    // Single letters are held back until a longer part or the end of the text closes their run, so
    // the words keep their order.
    for (const QString &part : parts) {
        if (part.size() == 1) {
            letters.append(part);
            continue;
        }
        if (!letters.isEmpty())
            emitLetters(letters, out);
        out.append(part);
    }
    if (!letters.isEmpty())
        emitLetters(letters, out);
    return out;
}

QString ChatFilter::collapseRepeats(const QString &word)
{
    // Doubled letters shrink too, "good" to "god", so a comparison only works when both sides are
    // collapsed.
    QString out = word;
    out.replace(repeatPattern(), QStringLiteral("\\1"));
    return out;
}

QStringList ChatFilter::tokenize(const QString &term)
{
    // Normalising comes first because the mapping can create repeats: "b@ad" gives "baad", then
    // "bad".
    QStringList tokens = normalize(term);
    for (QString &w : tokens)
        w = collapseRepeats(w);
    return tokens;
}

QList<FilterPattern> ChatFilter::buildPatterns(const QStringList &terms)
{
    QList<FilterPattern> patterns;
    for (const QString &entry : terms) {
        const QString term = entry.trimmed();
        if (term.isEmpty())
            continue;
        // Keeps the term as configured, only trimmed, because match() reports that and not the
        // tokens.
        patterns.append(FilterPattern{term, tokenize(term)});
    }
    return patterns;
}

void ChatFilter::configure(const QStringList &blocked, const QStringList &flagged,
                           const QStringList &exceptions)
{
    m_blockedPatterns = buildPatterns(blocked);
    m_flaggedPatterns = buildPatterns(flagged);
    m_exceptionWords.clear();
    m_exceptionFragments.clear();
    for (const QString &exception : exceptions) {
        // An exception becomes one joined word and keeps its repeats, since match() compares it
        // with words that are not collapsed yet. An exception "good" therefore does not exempt
        // "god".
        const QString w = normalize(exception).join(QString());
        if (w.isEmpty() || m_exceptionWords.contains(w))
            continue;
        m_exceptionWords.insert(w);
        // Shorter exceptions exempt only the exact word.
        if (w.size() >= kFragmentLength)
            m_exceptionFragments.append(w);
    }
}

void ChatFilter::setAllowedLinks(const QStringList &links)
{
    m_allowedLinks.clear();
    for (const QString &link : links) {
        const QString entry = link.trimmed().toLower();
        if (!entry.isEmpty())
            m_allowedLinks.append(entry);
    }
}

FilterMatch ChatFilter::match(const QString &text) const
{
    FilterMatch result;
    if (m_blockedPatterns.isEmpty() && m_flaggedPatterns.isEmpty())
        return result;
    const QStringList words = normalize(text);
    QStringList collapsed;
    QList<bool> exceptions;
    collapsed.reserve(words.size());
    exceptions.reserve(words.size());
    for (const QString &w : words) {
        collapsed.append(collapseRepeats(w));
        // Tests the uncollapsed word, while the patterns see the collapsed one. Each word adds one
        // item to both lists, so an index means the same word in each.
        bool exempt = m_exceptionWords.contains(w);
        for (qsizetype i = 0; !exempt && i < m_exceptionFragments.size(); ++i)
            exempt = w.contains(m_exceptionFragments.at(i));
        exceptions.append(exempt);
    }
    // The outer spaces let a phrase match at the very start or end of the text.
    const QString padded = QLatin1Char(' ') + collapsed.join(QLatin1Char(' ')) + QLatin1Char(' ');
    for (const FilterPattern &p : m_blockedPatterns) {
        if (!result.blocked.contains(p.term) && p.matches(collapsed, exceptions, padded))
            result.blocked.append(p.term);
    }
    for (const FilterPattern &p : m_flaggedPatterns) {
        // A term in both lists is reported as blocked only, which is why the blocked list is
        // searched first. A repeated term is reported once.
        if (!result.blocked.contains(p.term) && !result.flagged.contains(p.term) &&
            p.matches(collapsed, exceptions, padded))
            result.flagged.append(p.term);
    }
    return result;
}

StrippedText ChatFilter::stripLinks(const QString &text, const QString &marker) const
{
    StrippedText out;
    // Marks how far the text has been copied to the output.
    qsizetype p = 0;
    auto it = linkPattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype s = m.capturedStart();
        const QString link = chopTrailing(m.captured(), linkTrailingPunctuation);
        // The position stays where it is, so the skipped characters are copied along with the next
        // piece.
        if (link.isEmpty())
            continue;
        // The host is judged as a browser would read the link, so user
        // information in front of an allowed name cannot smuggle in another
        // host; an e-mail address has no such part.
        QString host;
        if (m.capturedStart(u"ehost") >= 0) {
            host = chopTrailing(m.captured(u"ehost"), linkTrailingPunctuation);
        } else {
            // Without a scheme QUrl would take the host for part of a path, so one is put in front
            // for parsing only; the output keeps the link as typed.
            const bool hasScheme = m.capturedStart(u"uhost") >= 0;
            const QUrl url(hasScheme ? link : QStringLiteral("https://") + link,
                           QUrl::TolerantMode);
            host = chopTrailing(url.host(QUrl::FullyDecoded), linkTrailingPunctuation);
        }
        out.text += text.mid(p, s - p);
        if (isAllowedHost(host)) {
            out.text += link;
        } else {
            out.text += marker;
            out.removedLinks.append(link);
        }
        // Steps over the shortened link only, so the punctuation cut from its end stays in the
        // text.
        p = s + link.size();
    }
    out.text += text.mid(p);
    return out;
}

bool ChatFilter::isAllowedHost(const QString &host) const
{
    QString h = host.toLower();
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    if (h.isEmpty())
        return false;
    for (const QString &e : m_allowedLinks) {
        // The dot in front limits this to real subdomains: an entry "a.b" allows "x.a.b" but not
        // "xa.b".
        if (h == e || h.endsWith(QLatin1Char('.') + e))
            return true;
    }
    return false;
}

// Each piece of text is escaped as it is appended, so the only markup in the result is the anchors
// and line breaks added here.
QString ChatFilter::richText(const QString &body) const
{
    static const QString kTrailing = QStringLiteral(".,;:!?)]}");
    // What could reorder or hide part of the message goes first.
    const QString text = PeerText::message(body);
    SafeUrl gate;
    QString out;
    qsizetype p = 0;
    auto it = richLinkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(p, m.capturedStart() - p).toHtmlEscaped();
        QString link = m.captured();
        QString tail;
        while (!link.isEmpty() && kTrailing.contains(link.back())) {
            tail.prepend(link.back());
            link.chop(1);
        }
        const QString target = link.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                   ? QStringLiteral("https://") + link
                                   : link;
        const QString host = QUrl(target, QUrl::TolerantMode).host(QUrl::FullyDecoded);
        if (!host.isEmpty() && isAllowedHost(host) && gate.isWebLink(target)) {
            // Both values go into one arg() call, which replaces the markers in a single pass.
            // With chained calls, a "%20" in the address would be taken for the marker %2.
            out += QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(target.toHtmlEscaped(), link.toHtmlEscaped());
        } else {
            out += link.toHtmlEscaped();
        }
        out += tail.toHtmlEscaped();
        // The tail has already been written, so copying resumes after the whole match.
        p = m.capturedEnd();
    }
    out += text.mid(p).toHtmlEscaped();
    // Comes last, because escaping would turn the tags into visible text. No address is touched,
    // as the link pattern stops at white space.
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}
