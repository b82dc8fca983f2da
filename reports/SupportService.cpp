#include "reports/SupportService.h"

#include "core/Config.h"
#include "core/Log.h"
#include "network/ApiClient.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <cmath>

namespace {

const char kSupportSite[] = "https://support.quarns.net";

QString currentLogPath()
{
    QMutexLocker lock(&logMutex());
    return logFilePath();
}

} // namespace

SupportService::SupportService(QObject *parent)
    : QObject(parent)
{
}

void SupportService::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void SupportService::sendBugReport(const QString &subject, const QString &description,
                                   bool attachLog)
{
    if (m_busy)
        return;
    setBusy(true);

    QJsonObject body{
        {"subject", subject.trimmed()},
        {"description", description.trimmed()},
        {"client_info", clientInfo()},
    };
    if (attachLog) {
        logInfo(QStringLiteral("Sending bug report (log attached)"));
        body.insert(QStringLiteral("log"), readLogTail());
    }

    ApiClient::instance().post(
        QStringLiteral("/api/support/bug-report"), body,
        [this](bool success, const QJsonObject &reply) {
            setBusy(false);
            if (success) {
                const QString reference = reply.value(QStringLiteral("reference")).toString();
                logInfo(QStringLiteral("Bug report sent as ticket ") + reference);
                Q_EMIT bugReportSent(reference, reply.value(QStringLiteral("url")).toString());
                return;
            }
            const int status = reply.value(QStringLiteral("_status")).toInt();
            const QString message = reply.value(QStringLiteral("message")).toString();
            QString error;
            if (status == 0)
                error = tr("No connection to the server. Please try again in a moment.");
            else if (status == 401)
                error = tr("Your session had expired and is being renewed. Please send again.");
            else if (!message.isEmpty())
                error = message;
            else
                error = tr("The report could not be sent (error %1).").arg(status);
            logWarning(QStringLiteral("Bug report failed: ") + error);
            Q_EMIT bugReportFailed(error);
        });
}

QString SupportService::clientInfo() const
{
    ClientFacts facts;
    facts.launcherVersion = Config::instance().launcherVersion();
    facts.productName = QSysInfo::prettyProductName();
    facts.kernelVersion = QSysInfo::kernelVersion();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        facts.screenSize = screen->size();
        facts.pixelRatio = screen->devicePixelRatio();
    }
    facts.qtVersion = QString::fromLatin1(qVersion());
    facts.releaseChannel = Config::instance().releaseChannel();
    return clientLine(facts);
}

QString SupportService::clientLine(const ClientFacts &facts)
{
    QStringList parts;
    parts << QStringLiteral("Launcher ") + facts.launcherVersion;
    parts << QStringLiteral("%1 (%2)").arg(facts.productName, facts.kernelVersion);
    if (facts.screenSize) {
        const qreal ratio = facts.pixelRatio;
        parts << QStringLiteral("%1x%2 @%3 %")
                     .arg(std::lround(facts.screenSize->width() * ratio))
                     .arg(std::lround(facts.screenSize->height() * ratio))
                     .arg(std::lround(ratio * 100));
    }
    parts << QStringLiteral("Qt ") + facts.qtVersion;
    parts << QStringLiteral("channel ") + facts.releaseChannel;
    return parts.join(QStringLiteral(" \u00b7 ")).left(kClientInfoLength);
}

QString SupportService::logFileUrl() const
{
    const QString path = currentLogPath();
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

QString SupportService::webFormUrl() const
{
    return QLatin1String(kSupportSite) + QStringLiteral("/ticket-erstellen");
}

QString SupportService::readLogTail()
{
    // Only the path is read under the lock; other threads keep logging while
    // the file is read.
    const QString path = currentLogPath();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const bool cut = file.size() > kLogTailBytes;
    if (cut)
        file.seek(file.size() - kLogTailBytes);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (cut)
        lines.removeFirst();
    if (lines.size() > kLogTailLines)
        lines = lines.mid(lines.size() - kLogTailLines);
    return lines.join(QLatin1Char('\n')).trimmed();
}
