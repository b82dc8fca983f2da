/*
 * Translates calls from QML tests into operations on the fixture's in-process server and turns the
 * results into types QML can read. Accounts, overrides, held requests and the request log live in
 * the server; the control itself keeps just the link schemes and the URLs it recorded. While it
 * exists it is the desktop URL handler for those schemes, so links opened through QDesktopServices
 * end in recordUrl(). Since state carries over from one test function to the next, reset() or
 * resetServer() has to run between them.
 */
#include "tests/qml/DevServerTestControl.h"

#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "devserver/CommunityArea.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/FilesArea.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>

#include <algorithm>

DevServerTestControl::DevServerTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture, {QStringLiteral("https")}, parent)
{
}

DevServerTestControl::DevServerTestControl(DevServerFixture &fixture,
                                           const QStringList &linkSchemes, QObject *parent)
    : QObject(parent)
    , m_fixture(fixture)
    , m_linkSchemes(linkSchemes)
{
    // The handler is looked up by its name as text, so renaming recordUrl or changing its QUrl
    // parameter compiles but breaks the recording. Handlers are process-wide: a second control for
    // the same scheme takes over from the first.
    for (const QString &scheme : m_linkSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "recordUrl");
}

DevServerTestControl::~DevServerTestControl()
{
    // Clears the scheme's handler whoever set it last, so a control that dies also ends the
    // recording of a newer one with the same scheme.
    for (const QString &scheme : m_linkSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

DevServer &DevServerTestControl::server() const
{
    return m_fixture.server();
}

void DevServerTestControl::reset()
{
    resetServer();
    m_fixture.signOut();
}

void DevServerTestControl::resetServer()
{
    // Overrides go first, so that held requests are not released while the previous test's answers
    // are still set. The log is emptied after the release.
    server().clearOverrides();
    server().releaseHeld();
    server().clearRequests();
    server().area<FilesArea>()->clearBehaviours();
    server().area<FilesArea>()->setRateLimit(0);
    server().hub().setRefuseConnections(false);
    m_opened.clear();
    // Left by a test that failed half-way.
    blockStoredSignIn(false);
}

void DevServerTestControl::dropChannel()
{
    server().hub().dropAll();
}

void DevServerTestControl::refuseChannel(bool refuse)
{
    server().hub().setRefuseConnections(refuse);
}

bool DevServerTestControl::storeSignIn(int userId, const QString &email)
{
    const QString refresh = server().accounts().issueTokens(userId).refresh;
    // An empty refresh token counts as a failure and stops before anything is stored.
    return !refresh.isEmpty() && ::storeSession(refresh, email, nullptr);
}

QString DevServerTestControl::blockStoredSignIn(bool block)
{
    // Both files are handled alike, but the returned path is that of the stored sign-in alone.
    for (const QString &path : {storedSessionPath(), deviceTokenPath()}) {
        // A regular file has to go first, because mkpath cannot create a folder under a file's
        // name. The inner "blocked" folder keeps the outer one non-empty, so a plain remove of the
        // path fails too. Blocking twice changes nothing. With false, just folders are removed, so
        // a genuinely stored file survives resetServer().
        if (block && (!QFileInfo(path).isFile() || QFile::remove(path)))
            QDir().mkpath(path + QStringLiteral("/blocked"));
        else if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    }
    return storedSessionPath();
}

int DevServerTestControl::addUser(const QString &username, const QString &friendId)
{
    // Shared by all controls in the process and never reset, so names stay distinct across test
    // files; the third call with port 4000 gives "qml-3.4000" before the at sign.
    static int serial = 0;
    const QString email =
        QStringLiteral("qml-%1.%2@example.test").arg(++serial).arg(server().port());
    return addAccount(email, QStringLiteral("pw"), username, friendId);
}

int DevServerTestControl::addAccount(const QString &email, const QString &password,
                                     const QString &username, const QString &friendId)
{
    return server().accounts().addUser(email, password, username, friendId).id;
}

int DevServerTestControl::signInNewUser(const QString &username, const QString &friendId)
{
    return m_fixture.signInNewUser(username, friendId).id;
}

void DevServerTestControl::signIn(int userId)
{
    m_fixture.signIn(userId);
}

void DevServerTestControl::signOut()
{
    m_fixture.signOut();
}

QString DevServerTestControl::serverUsername(int userId) const
{
    const DevUser *user = server().accounts().user(userId);
    // An unknown id yields an empty string, which a test cannot tell from an empty name.
    return user ? user->username : QString();
}

int DevServerTestControl::addFriendship(int requester, int addressee, bool accepted)
{
    return server().area<CommunityArea>()->addFriendship(requester, addressee, accepted);
}

int DevServerTestControl::block(int blocker, int blocked)
{
    return server().area<CommunityArea>()->block(blocker, blocked);
}

void DevServerTestControl::answer(const QString &method, const QString &path, int status,
                                  const QVariantMap &body, int times)
{
    server().setOverride(method.toLatin1(), path,
                         DevOverride::answer(status, QJsonObject::fromVariantMap(body), times));
}

void DevServerTestControl::fail(const QString &method, const QString &path, int status,
                                const QString &message, int times)
{
    // Without a message the answer still has a body, an empty JSON object.
    QJsonObject body;
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    server().setOverride(method.toLatin1(), path, DevOverride::answer(status, body, times));
}

void DevServerTestControl::delay(const QString &method, const QString &path, int ms, int times)
{
    // Sets the wait and the count only; status and body keep DevOverride's defaults.
    DevOverride o;
    o.delayMs = ms;
    o.times = times;
    server().setOverride(method.toLatin1(), path, o);
}

void DevServerTestControl::neverAnswer(const QString &method, const QString &path)
{
    DevOverride o;
    o.neverAnswer = true;
    server().setOverride(method.toLatin1(), path, o);
}

void DevServerTestControl::clearOverrides()
{
    server().clearOverrides();
}

void DevServerTestControl::hold(const QString &method, const QString &path, int times)
{
    DevOverride o;
    o.hold = true;
    o.times = times;
    server().setOverride(method.toLatin1(), path, o);
}

int DevServerTestControl::heldCount(const QString &method, const QString &path) const
{
    return server().heldCount(method.toLatin1(), path);
}

int DevServerTestControl::release(const QString &method, const QString &path)
{
    return server().releaseHeld(method.toLatin1(), path);
}

int DevServerTestControl::requestCount(const QString &method, const QString &path) const
{
    if (!path.endsWith(QLatin1Char('*')))
        return int(server().requestsTo(method.toLatin1(), path).size());
    const QString prefix = path.chopped(1);
    const QList<DevRequest> &all = server().requests();
    return int(std::count_if(all.cbegin(), all.cend(), [&](const DevRequest &request) {
        return request.method == method.toLatin1() && request.path.startsWith(prefix);
    }));
}

QStringList DevServerTestControl::requests(const QString &prefix) const
{
    QStringList lines;
    for (const DevRequest &request : server().requests()) {
        // An empty prefix matches every path, so the default argument lists the whole log.
        if (request.path.startsWith(prefix))
            lines.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    }
    return lines;
}

QVariantList DevServerTestControl::requestBodies(const QString &method, const QString &path) const
{
    QVariantList bodies;
    // Adds one entry per request, so the same index here and in requestQueries() means the same
    // request as long as the log has not changed in between.
    for (const DevRequest &request : server().requestsTo(method.toLatin1(), path))
        bodies.append(request.json.toVariantMap());
    return bodies;
}

QStringList DevServerTestControl::requestQueries(const QString &method, const QString &path) const
{
    QStringList out;
    for (const DevRequest &request : server().requestsTo(method.toLatin1(), path))
        out.append(request.query.toString());
    return out;
}

void DevServerTestControl::clearRequests()
{
    server().clearRequests();
}

void DevServerTestControl::offerLauncherUpdate(const QString &version, bool correctDigest, int size,
                                               int stallAfter, bool announceSize)
{
    FilesArea *files = server().area<FilesArea>();
    // leftJustified pads but does not cut: the script alone is 17 bytes, so size 0 gives 17 bytes
    // and size 100 adds 83 '#'. The padding follows the last newline and is therefore a shell
    // comment.
    const QByteArray installer = QByteArray("#!/bin/sh\nexit 0\n").leftJustified(size, '#');
    // One relative path serves as the key of the hosted file, as the key of its behaviour and,
    // after "/files/", as the address in the manifest; the three have to stay equal.
    const QString path = QStringLiteral("launcher/RerideDudaRuvedidiSetup-") + version;
    files->addFile(path, installer);
    FilesArea::Behaviour behaviour;
    behaviour.stallAfter = stallAfter;
    behaviour.noLength = !announceSize;
    files->setBehaviour(path, behaviour);
    // The wrong digest is the hash of other content, so it is well formed and fails on comparison,
    // not on parsing. The size is a double because JSON numbers are.
    files->setLauncherManifest(
        QStringLiteral("stable"),
        QJsonObject{{"version", version},
                    {"file_url", QStringLiteral("/files/") + path},
                    {"file_hash", correctDigest ? FilesArea::sha256Hex(installer)
                                                : FilesArea::sha256Hex("something else")},
                    {"file_size", announceSize ? double(installer.size()) : 0.0}});
}

void DevServerTestControl::setFileHostRate(qint64 bytesPerSecond)
{
    // The limit stays until it is set again; resetServer() puts it back to 0.
    server().area<FilesArea>()->setRateLimit(bytesPerSecond);
}

QStringList DevServerTestControl::openedUrls() const
{
    QStringList urls;
    for (const QUrl &url : m_opened)
        urls.append(url.toString());
    return urls;
}

QStringList DevServerTestControl::encodedOpenedUrls() const
{
    QStringList urls;
    // An escaped space stays "%20" here, while openedUrls() shows it as a plain space.
    for (const QUrl &url : m_opened)
        urls.append(url.toString(QUrl::FullyEncoded));
    return urls;
}

QString DevServerTestControl::homeFolder() const
{
    return TestEnvironment::root();
}

void DevServerTestControl::recordUrl(const QUrl &url)
{
    // Storing the URL is all that happens, and repeated links are kept in the order they were
    // opened.
    m_opened.append(url);
}
