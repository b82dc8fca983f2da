/*
 * Swaps the launcher's global log path for a file in a temporary folder and restores it at the
 * end, both under the log's mutex. The file is read anew at each query, so results include what
 * was written since the last one. Nested captures must end in reverse order, as each restores the
 * path it found.
 */
#include "LogCapture.h"

#include "core/Log.h"

#include <QFile>
#include <QRegularExpression>

LogCapture::LogCapture()
{
    QMutexLocker lock(&logMutex());
    m_previous = logFilePath();
    logFilePath() = path();
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&logMutex());
    logFilePath() = m_previous;
}

QString LogCapture::path() const
{
    return m_dir.filePath(QStringLiteral("test.log"));
}

QStringList LogCapture::lines() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out = QString::fromUtf8(file.readAll()).split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QStringList LogCapture::messages() const
{
    static const QRegularExpression prefix(QStringLiteral(R"(^\[[^\]]*\] \[[A-Z]+\] )"));
    QStringList out;
    // "[10:00] [INFO] started" becomes "started"; a line without such a prefix stays whole.
    for (const QString &line : lines())
        out.append(QString(line).remove(prefix));
    return out;
}

bool LogCapture::contains(const QString &message) const
{
    // Compares whole messages: "start" does not match "started".
    return messages().contains(message);
}

int LogCapture::count(const QString &message) const
{
    return int(messages().count(message));
}

void LogCapture::clear()
{
    QFile::remove(path());
}
