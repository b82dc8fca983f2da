#include "updates/DownloadAnswer.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace {

// The statuses whose answer is not the file: the transfer follows them to
// another address.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

// A 416 to a resume says only that nothing lies beyond the offset. The part
// is whole when it is as long as the file the first answer announced (and
// as the 416 names it, where it does). Without an announced size the 416
// proves nothing: a host that names the offset it was asked for may only
// echo it.
DownloadVerdict judgeRangeNotSatisfiable(const DownloadAnswerHead &answer, qint64 offset,
                                         qint64 knownTotal)
{
    using Kind = DownloadVerdict::Kind;
    const qint64 named = contentRangeTotal(answer.headers.value("content-range"));
    const bool whole = knownTotal > 0 && knownTotal == offset && (named < 0 || named == offset);
    return whole ? DownloadVerdict{Kind::AlreadyComplete, offset}
                 : DownloadVerdict{Kind::RangeRefused, -1};
}

} // namespace

bool DownloadAnswerHead::takeLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        status = parts.size() > 1 ? parts[1].toInt() : 0;
        headers.clear();
        return false;
    }
    if (line.isEmpty())
        return true;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    // A second line of the same name adds to the list rather than replacing
    // it: two lengths that differ must not pass as the last one.
    QByteArray &stored = headers[name];
    stored = stored.isEmpty() ? value : stored + ", " + value;
    return false;
}

bool DownloadAnswerHead::isInterim() const
{
    return (status >= 100 && status < 200) ||
           (isFollowedRedirect(status) && headers.contains("location"));
}

DownloadVerdict judgeDownloadAnswer(const DownloadAnswerHead &answer, qint64 offset,
                                    qint64 maxFileSize, qint64 knownTotal)
{
    using Kind = DownloadVerdict::Kind;
    const int status = answer.status;
    if (status >= 400) {
        if (offset > 0 && status == 416)
            return judgeRangeNotSatisfiable(answer, offset, knownTotal);
        return {Kind::DiscardErrorPage, -1};
    }
    // Asked for the whole file, a part of it would be written at the start.
    if (status == 206 && offset <= 0)
        return {Kind::UnaskedPart, -1};
    // Only these carry the file (203: as a proxy passes it on); a 204 or 304
    // to a resume would otherwise end it with nothing added.
    if (status != 200 && status != 203 && status != 206)
        return {Kind::NoFile, -1};
    DownloadVerdict verdict;
    qint64 announced = -1;
    if (answer.headers.contains("content-length") &&
        !readContentLength(answer.headers.value("content-length"), &announced))
        return {Kind::UnreadableLength, -1}; // the body would run until the host closes
    const bool known = announced >= 0;
    // The whole file again, said to be empty: there is nothing the part
    // could be the start of, so nothing of it is dropped.
    if (offset > 0 && status != 206 && known && announced == 0)
        return {Kind::NoFile, -1};
    const qint64 start = status == 206 ? offset : 0;
    // A slice from elsewhere is never appended, nor measured as if it
    // continued the part: one that starts before the offset is longer than
    // the rest, and would read as too much data.
    const bool wrongSlice = offset > 0 && status == 206 &&
                            contentRangeStart(answer.headers.value("content-range")) != offset;
    // The rest of a file of another size is not the rest of this part.
    const qint64 rangeTotal =
        status == 206 ? contentRangeTotal(answer.headers.value("content-range")) : -1;
    const bool otherFile =
        !wrongSlice && rangeTotal > 0 && knownTotal > 0 && rangeTotal != knownTotal;
    // Compared apart first, so a made-up length cannot wrap the sum.
    const bool beyondLimit =
        maxFileSize >= 0 &&
        ((known && announced > 0 && (announced > maxFileSize || start + announced > maxFileSize)) ||
         rangeTotal > maxFileSize);
    if (beyondLimit && !wrongSlice && !otherFile)
        return {Kind::TooLarge, -1};
    qint64 whole = 0;
    if (rangeTotal > 0 && !beyondLimit)
        verdict.total = rangeTotal;
    else if (known && announced > 0 && !beyondLimit &&
             !__builtin_add_overflow(start, announced, &whole))
        verdict.total = whole;
    if (offset <= 0)
        return verdict;
    if (wrongSlice)
        verdict.kind = Kind::WrongSlice;
    else if (otherFile)
        verdict.kind = Kind::OtherFile;
    else if (status != 206) {
        verdict.kind = Kind::StartOver;
        // Without a length of its own, the whole file is no shorter than an
        // earlier answer announced: an answer that ends before broke off.
        if (!known && knownTotal > 0)
            verdict.atLeast = knownTotal;
    } else if (knownTotal > 0) {
        // The rest of the file an earlier answer announced: the answer ends
        // only where that file ends, whatever length it names itself (a
        // shorter one ends it broken off).
        if (known && start + announced > knownTotal)
            verdict.kind = Kind::OtherFile;
        else
            verdict.total = knownTotal;
    }
    return verdict;
}

qint64 contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header.trimmed()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

qint64 contentRangeTotal(const QByteArray &header)
{
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(?:\\d+-\\d+|\\*)/(\\d+)$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 total = m.captured(1).toLongLong(&ok);
    return ok ? total : -1;
}

bool readContentLength(const QByteArray &header, qint64 *length)
{
    qint64 first = -1;
    for (const QByteArray &part : header.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty())
            return false;
        qint64 value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9' || __builtin_mul_overflow(value, 10, &value) ||
                __builtin_add_overflow(value, c - '0', &value))
                return false;
        }
        if (first >= 0 && value != first)
            return false;
        first = value;
    }
    *length = first;
    return true;
}
