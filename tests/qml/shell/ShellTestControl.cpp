#include "ShellTestControl.h"

#include "core/SafeUrl.h"
#include "core/StoredCredentials.h"
#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/FilesArea.h"
#include "updates/AutoUpdater.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>

ShellTestControl::ShellTestControl(DevServer &server, QObject *parent)
    : QObject(parent)
    , m_server(server)
{
    for (const char *scheme : {"https", "http", "file", "steam", "ts3server", "fivem"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "recordUrl");
}

ShellTestControl::~ShellTestControl()
{
    for (const char *scheme : {"https", "http", "file", "steam", "ts3server", "fivem"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void ShellTestControl::setDesktopOpensLinks(bool opens)
{
    if (opens)
        SafeUrl::setSystemOpener({});
    else
        SafeUrl::setSystemOpener([](const QUrl &) { return false; });
}

int ShellTestControl::addUser(const QString &email, const QString &password,
                              const QString &username, const QString &friendId)
{
    return m_server.accounts().addUser(email, password, username, friendId).id;
}

int ShellTestControl::addFriendship(int requester, int addressee, bool accepted)
{
    return m_server.area<CommunityArea>()->addFriendship(requester, addressee, accepted);
}

void ShellTestControl::setOverride(const QString &method, const QString &path, int status,
                                   int delayMs, bool neverAnswer, int times)
{
    DevOverride answer;
    answer.status = status;
    answer.delayMs = delayMs;
    answer.neverAnswer = neverAnswer;
    answer.times = times;
    m_server.setOverride(method.toLatin1(), path, answer);
}

void ShellTestControl::clearOverrides()
{
    m_server.clearOverrides();
}

QStringList ShellTestControl::requests(const QString &prefix) const
{
    QStringList lines;
    for (const DevRequest &request : m_server.requests()) {
        if (request.path.startsWith(prefix))
            lines.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    }
    return lines;
}

void ShellTestControl::clearRequests()
{
    m_server.clearRequests();
}

void ShellTestControl::offerLauncherUpdate(const QString &version, bool correctDigest)
{
    FilesArea *files = m_server.area<FilesArea>();
    const QByteArray installer = "#!/bin/sh\nexit 0\n";
    const QString path = QStringLiteral("launcher/RerideDudaRuvedidiSetup-") + version;
    files->addFile(path, installer);
    files->setLauncherManifest(
        QStringLiteral("stable"),
        QJsonObject{{"version", version},
                    {"file_url", QStringLiteral("/files/") + path},
                    {"file_hash", correctDigest ? FilesArea::sha256Hex(installer)
                                                : FilesArea::sha256Hex("something else")},
                    {"file_size", double(installer.size())}});
}

bool ShellTestControl::removeDownloadedInstaller(const QString &version)
{
    return QFile::remove(AutoUpdater::downloadFolder() + QLatin1Char('/') +
                         AutoUpdater::installerFileName(version));
}

void ShellTestControl::setInbox(int userId, const QVariantMap &fields)
{
    m_server.area<CommunityArea>()->setInbox(userId, QJsonObject::fromVariantMap(fields));
}

int ShellTestControl::sendInvite(int toUserId, int fromUserId, const QString &fromName,
                                 const QString &kind, const QString &title, int gameId, bool muted)
{
    return m_server.hub().sendToUser(
        toUserId,
        QJsonObject{
            {"type", "invite"},
            {"from_user_id", fromUserId},
            {"from_username", fromName},
            {"from_friend_id", fromName + QStringLiteral("#0001")},
            {"kind", kind},
            {"title", title},
            {"game_id", gameId},
            {"server_id", kind == QLatin1String("server") ? QStringLiteral("eu1") : QString()},
            {"connect_url", kind == QLatin1String("server")
                                ? QStringLiteral("steam://connect/127.0.0.1:27015")
                                : QString()},
            {"muted", muted}});
}

bool ShellTestControl::storeSession(const QString &refreshToken)
{
    return ::storeSession(refreshToken);
}

void ShellTestControl::clearStoredSession()
{
    ::clearStoredSession();
}

void ShellTestControl::recordUrl(const QUrl &url)
{
    m_opened.append(url.toString());
}
