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
    if (colon > 0)
        headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    return false;
}

bool DownloadAnswerHead::isInterim() const
{
    return (status >= 100 && status < 200) ||
           (isFollowedRedirect(status) && headers.contains("location"));
}

DownloadVerdict judgeDownloadAnswer(const DownloadAnswerHead &answer, qint64 offset,
                                    qint64 maxFileSize)
{
    using Kind = DownloadVerdict::Kind;
    const int status = answer.status;
    if (status >= 400) {
        // A 416 to a resume means the partial file already holds everything:
        // it is taken as complete and the caller's digest decides.
        return {offset > 0 && status == 416 ? Kind::AlreadyComplete : Kind::DiscardErrorPage, -1};
    }
    DownloadVerdict verdict;
    bool known = false;
    const qint64 announced = answer.headers.value("content-length").toLongLong(&known);
    const qint64 start = status == 206 ? offset : 0;
    // Compared apart first, so a made-up length cannot wrap the sum.
    if (known && announced > 0 && maxFileSize >= 0 &&
        (announced > maxFileSize || start + announced > maxFileSize))
        return {Kind::TooLarge, -1};
    qint64 whole = 0;
    if (known && announced > 0 && !__builtin_add_overflow(start, announced, &whole))
        verdict.total = whole;
    if (offset <= 0)
        return verdict;
    if (status != 206)
        verdict.kind = Kind::StartOver;
    else if (contentRangeStart(answer.headers.value("content-range")) != offset)
        verdict.kind = Kind::WrongSlice; // a slice from elsewhere is never appended
    return verdict;
}

qint64 contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header.trimmed()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}
