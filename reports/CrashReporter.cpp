#include "reports/CrashReporter.h"

#include "core/Config.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "platform/FatalSignals.h"

#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>

CrashReporter &CrashReporter::instance()
{
    static CrashReporter reporter;
    return reporter;
}

CrashReporter::CrashReporter(QObject *parent)
    : QObject(parent)
{
}

QString CrashReporter::recordPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString name = QStringLiteral("pending_crash_report.txt");
    return dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
}

bool CrashReporter::startFromConfig()
{
    if (!Config::instance().value(QStringLiteral("enable_crash_reporting"), true).toBool())
        return false;
    instance().install();
    instance().sendPendingReport();
    return true;
}

void CrashReporter::install()
{
    QString logPath;
    {
        QMutexLocker lock(&logMutex());
        logPath = logFilePath();
    }
    const bool recordReady =
        FatalSignals::install({recordPath(), logPath, Config::instance().launcherVersion()});
    logInfo(QStringLiteral("Crash reporter installed"));
    if (!recordReady)
        logWarning(QStringLiteral("Crash reporter: cannot prepare the crash record ") +
                   recordPath());
}

void CrashReporter::sendPendingReport()
{
    const QString path = recordPath();
    if (!QFile::exists(path))
        return;
    const auto record = FatalSignals::readRecord(path);
    if (!record) {
        logWarning(QStringLiteral("Crash reporter: dropped an unreadable crash record"));
        QFile::remove(path);
        return;
    }
    logInfo(QStringLiteral("The last run ended with %1 at %2 - sending the crash report")
                .arg(record->signalName, record->time.toString(Qt::ISODate)));
    sendReport(QStringLiteral("Signal: ") + record->signalName,
               QStringLiteral("Stack trace collection requires platform-specific implementation"),
               record->version, [path] { QFile::remove(path); });
}

void CrashReporter::sendReport(const QString &crashLog, const QString &stackTrace,
                               const QString &launcherVersion, std::function<void()> onAccepted)
{
    const QJsonObject report{
        {"launcher_version", launcherVersion},
        {"os_info", QStringLiteral("%1 %2 (%3)")
                        .arg(QSysInfo::productType(), QSysInfo::productVersion(),
                             QSysInfo::currentCpuArchitecture())},
        {"crash_log", crashLog},
        {"stack_trace", stackTrace},
    };
    ApiClient::instance().post(
        QStringLiteral("/api/crash/report"), report,
        [this, onAccepted](bool success, const QJsonObject &reply) {
            if (success) {
                logInfo(QStringLiteral("Crash report sent successfully"));
                if (onAccepted)
                    onAccepted();
                Q_EMIT reportSent();
                return;
            }
            logError(QStringLiteral("Failed to send crash report"));
            const QJsonValue message = reply.value(QStringLiteral("message"));
            Q_EMIT reportFailed(message.isString() ? message.toString()
                                                   : tr("Failed to send report"));
        });
}
