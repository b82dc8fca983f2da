#include "core/Log.h"

#include "platform/FileIdentity.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

QString escapeLineBreaks(const QString &text)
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
        case 0x0085: // NEL
        case 0x2028: // LINE SEPARATOR
        case 0x2029: // PARAGRAPH SEPARATOR
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            break;
        default:
            out += c;
        }
    }
    return out;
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

QString formatLogLine(LogLevel level, const QString &text)
{
    return QStringLiteral("[%1] [%2] %3")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QLatin1String(levelWord(level)),
             escapeLineBreaks(text));
}

void logMessage(LogLevel level, const QString &text)
{
    QMutexLocker lock(&logMutex());
    const QString line = formatLogLine(level, text);
    qDebug().noquote() << line;
    const QString &path = logFilePath();
    if (path.isEmpty())
        return;
    QFile file(path);
    // The log names accounts and addresses: the user's alone from creation.
    if (!file.open(QIODevice::Append | QIODevice::Text,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(line.toUtf8());
    file.write("\n");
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
