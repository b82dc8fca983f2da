#include "core/Log.h"

#include "platform/FileIdentity.h"
#include "platform/PeerText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char *levelWord(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

QString escapeHidden(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        default:
            // Other line breaks (NEL, U+2028, U+2029), a terminal's control
            // sequences and the marks that reverse the shown text, named.
            if (PeerText::isHidden(c.unicode()))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Whether the file may end in the middle of a line: a cut append that
// could not be taken back. Guarded by the log mutex.
bool g_lineOpen = false;

// Appends one whole line, or nothing. A line the kernel cut short (a full
// disk, a size limit) is taken back, so the next line does not run into its
// remains; where that fails, the next line begins on a line of its own.
void appendLogLine(const QString &path, QByteArray line)
{
    // The log names accounts and addresses: the user's alone from creation.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool wasOpen = g_lineOpen;
    if (wasOpen)
        line.prepend('\n');
    qint64 done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done == line.size()) {
        g_lineOpen = false;
    } else if (done > 0) {
        // An append lands at the end, so the cut line ends where this write
        // left the offset; it is taken back unless another process has
        // appended after it meanwhile.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        const bool takenBack = end >= off_t(done) && ::fstat(fd, &st) == 0 && st.st_size == end &&
                               ::ftruncate(fd, end - off_t(done)) == 0;
        g_lineOpen = takenBack ? wasOpen : true;
    }
    ::close(fd);
}

} // namespace

QString &logFilePath()
{
    static QString path;
    return path;
}

QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}

namespace {

// The local time of the current second as the log writes it. Reading the
// time zone costs more than the rest of a line (the system looks at its
// zone file each time): a busy second's lines share one reading. Guarded by
// the log mutex where lines are written; formatLogLine may run without it,
// so the cache is a thread's own.
QString currentSecondText()
{
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        second = now;
        text = QDateTime::fromSecsSinceEpoch(now).toString(Qt::ISODate);
    }
    return text;
}

} // namespace

QString formatLogLine(LogLevel level, const QString &text)
{
    return QStringLiteral("[%1] [%2] %3")
        .arg(currentSecondText(), QLatin1String(levelWord(level)), escapeHidden(text));
}

void logMessage(LogLevel level, const QString &text)
{
    QMutexLocker lock(&logMutex());
    const QString line = formatLogLine(level, text);
    qDebug().noquote() << line;
    const QString &path = logFilePath();
    if (path.isEmpty())
        return;
    appendLogLine(path, line.toUtf8() + '\n');
}

void logInfo(const QString &text)
{
    logMessage(LogLevel::Info, text);
}

void logWarning(const QString &text)
{
    logMessage(LogLevel::Warn, text);
}

void logError(const QString &text)
{
    logMessage(LogLevel::Error, text);
}

void setUpLogFile()
{
    QString path = QStringLiteral("quarns_launcher.log");
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!dir.isEmpty()) {
        makeOwnerOnlyPath(dir);
        path = dir + QStringLiteral("/quarns_launcher.log");
    }

    QMutexLocker lock(&logMutex());
    logFilePath() = path;
    if (QFileInfo(path).size() >= kLogRotateSize) {
        const QString backup = path + QStringLiteral(".1");
        QFile::remove(backup);
        QFile::rename(path, backup);
    }
    // A log left readable by others (an older version, a wide umask) is
    // closed to them.
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
