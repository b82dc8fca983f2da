/*
 * Gives the shell's QML tests a handle on what surrounds the launcher. One group of calls changes
 * the devserver through server(): its accounts, its file, game and community areas, and the hub
 * that pushes messages. The other group changes the desktop side: SafeUrl's opener, the URL
 * handlers, the installation record, the stored sign-in, Config and downloaded installers. Much of
 * that second group is state of the whole process, so a change outlasts the call and reaches later
 * code in the same runner. Between calls the control itself holds just the fake xdg-open and the
 * opener that runs against it.
 */
#include "tests/qml/shell/ShellTestControl.h"

#include "core/Config.h"
#include "core/SafeUrl.h"
#include "core/StoredCredentials.h"
#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "FakeXdgOpen.h"
#include "InstallRecordFile.h"
#include "platform/DesktopOpener.h"
#include "SchemeHandlers.h"
#include "updates/AutoUpdater.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>

// The schemes whose links are recorded; setDesktopWithoutPrograms() takes two of them, https and
// file, away for a while and hands them back.
ShellTestControl::ShellTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture,
                           {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"),
                            QStringLiteral("steam"), QStringLiteral("ts3server"),
                            QStringLiteral("fivem")},
                           parent)
{
}

void ShellTestControl::setDesktopOpensLinks(bool opens)
{
    // An empty function removes the replacement opener; the lambda below opens nothing and answers
    // false for every address.
    if (opens)
        SafeUrl::setSystemOpener({});
    else
        SafeUrl::setSystemOpener([](const QUrl &) { return false; });
}

// Defined here because the header only forward-declares FakeXdgOpen and DesktopOpener, and
// unique_ptr needs the complete types to delete them.
ShellTestControl::~ShellTestControl() = default;

void ShellTestControl::forgetSessions(int userId)
{
    server().accounts().revokeUser(userId);
}

int ShellTestControl::addHostedGame(const QString &title)
{
    // Static, so ids go on rising for the whole process: the first game is 901, the next 902, and
    // no two calls share a file path or slug.
    static int nextId = 900;
    const int id = ++nextId;
    FilesArea *files = server().area<FilesArea>();
    // A 17-byte script padded with '#' to 262144 bytes; the padding follows "exit 0", so the
    // script still ends normally.
    files->addFile(QStringLiteral("games/%1/Game.exe").arg(id),
                   QByteArray("#!/bin/sh\nexit 0\n").leftJustified(256 * 1024, '#'));
    // The version and file name here must agree with "version" and "executable_path" of the game
    // entry below.
    files->setGameManifest(id, files->manifestForHostedGame(id, QStringLiteral("1.0.0"),
                                                            {QStringLiteral("Game.exe")}));
    server().area<GamesArea>()->addGame(QJsonObject{{"id", id},
                                                    {"title", title},
                                                    {"slug", QStringLiteral("game-%1").arg(id)},
                                                    {"description", ""},
                                                    {"version", "1.0.0"},
                                                    {"executable_path", "Game.exe"}});
    return id;
}

void ShellTestControl::setFileHostStalled(bool stalled)
{
    server().area<FilesArea>()->setStalled(stalled);
}

void ShellTestControl::setReleaseNotes(const QString &json)
{
    FilesArea *files = server().area<FilesArea>();
    files->setReleaseNotes(json.toUtf8());
}

bool ShellTestControl::setInstalled(bool installed) const
{
    // Removal reports true whatever happened; a false result can come only from writing the
    // record.
    if (!installed) {
        TestInstallRecord::remove();
        return true;
    }
    return TestInstallRecord::write(QCoreApplication::applicationDirPath());
}

QString ShellTestControl::setAvatar(int userId)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(0x7a, 0x4e, 0xc8));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString path = QStringLiteral("avatars/user-%1.png").arg(userId);
    FilesArea *files = server().area<FilesArea>();
    // The picture is hosted before the user is looked up, so an unknown id still leaves the file
    // on the server but returns an empty address.
    files->addFile(path, png);
    DevUser *user = server().accounts().user(userId);
    if (!user)
        return {};
    user->avatarUrl = files->fileUrl(path);
    return user->avatarUrl;
}

void ShellTestControl::setDesktopWithoutPrograms(bool without, QObject *gate)
{
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("file")};
    // The opener goes before the xdg-open it runs against, and both go on every call, so repeating
    // a call starts from a new pair.
    m_opener.reset();
    m_xdgOpen.reset();
    if (without) {
        m_xdgOpen = std::make_unique<FakeXdgOpen>(FakeXdgOpen::Kind::Fails);
        m_opener = std::make_unique<DesktopOpener>();
        m_opener->handleSchemes(schemes);
        // Without a gate, or with an object of another type, the cast gives null and the opener's
        // results are not reported to anyone.
        if (auto *safeUrl = qobject_cast<SafeUrl *>(gate))
            connect(m_opener.get(), &DesktopOpener::finished, safeUrl, &SafeUrl::reportOpenResult);
        return;
    }
    // The opener gave the schemes back to the system; record them again.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "recordUrl");
}

QString ShellTestControl::makeGameFolder(int gameId)
{
    const QString folder = homeFolder() + QStringLiteral("/Games/game_%1").arg(gameId);
    if (!QDir().mkpath(folder))
        return {};
    // Reached only once the folder exists; if it cannot be made, the configuration stays as it was
    // and the result is empty.
    Config::instance().setGameInstallDir(gameId, folder);
    return Config::instance().gameInstallDir(gameId);
}

bool ShellTestControl::removeDownloadedInstaller(const QString &version)
{
    return QFile::remove(AutoUpdater::downloadFolder() + QLatin1Char('/') +
                         AutoUpdater::installerFileName(version));
}

void ShellTestControl::setInbox(int userId, const QVariantMap &fields)
{
    server().area<CommunityArea>()->setInbox(userId, QJsonObject::fromVariantMap(fields));
}

int ShellTestControl::sendInvite(int toUserId, int fromUserId, const QString &fromName,
                                 const QString &kind, const QString &title, int gameId, bool muted)
{
    // Both server fields are sent for every kind but stay empty unless kind is "server". The
    // friend id is made from the name: "Anna" becomes "Anna#0001".
    return server().hub().sendToUser(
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

void ShellTestControl::setSchemeHandled(const QString &scheme, bool handled)
{
    if (handled)
        SchemeHandlers::registerHandler(scheme);
    else
        SchemeHandlers::unregisterHandler(scheme);
}

bool ShellTestControl::storeSession(const QString &refreshToken)
{
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    return ::storeSession(refreshToken);
}

void ShellTestControl::clearStoredSession()
{
    ::clearStoredSession();
}
