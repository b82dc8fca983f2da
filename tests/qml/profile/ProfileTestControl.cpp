#include "ProfileTestControl.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "DevServerFixture.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QJsonObject>

ProfileTestControl::ProfileTestControl(DevServerFixture &fixture, QObject *parent)
    : QObject(parent)
    , m_fixture(fixture)
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "recordUrl");
}

ProfileTestControl::~ProfileTestControl()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

namespace {

CommunityArea &community(DevServerFixture &fixture)
{
    return *fixture.server().area<CommunityArea>();
}

} // namespace

int ProfileTestControl::addUser(const QString &username, const QString &friendId)
{
    static int serial = 0;
    const QString email = QStringLiteral("profile-%1@example.com").arg(++serial);
    return m_fixture.server()
        .accounts()
        .addUser(email, QStringLiteral("pw"), username, friendId)
        .id;
}

void ProfileTestControl::signIn(int userId)
{
    m_fixture.signIn(userId);
}

int ProfileTestControl::addFriendship(int requester, int addressee, bool accepted)
{
    return community(m_fixture).addFriendship(requester, addressee, accepted);
}

int ProfileTestControl::block(int blocker, int blocked)
{
    return community(m_fixture).block(blocker, blocked);
}

int ProfileTestControl::addComment(int profileId, int authorId, const QString &body, int secondsAgo,
                                   bool hidden)
{
    return community(m_fixture).addComment(
        profileId, authorId, body, QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), hidden);
}

bool ProfileTestControl::commentExists(int commentId) const
{
    return community(m_fixture).commentExists(commentId);
}

bool ProfileTestControl::commentHidden(int commentId) const
{
    return community(m_fixture).commentHidden(commentId);
}

int ProfileTestControl::reportCount() const
{
    return int(community(m_fixture).reports().size());
}

void ProfileTestControl::setCommentPermission(int userId, const QString &permission)
{
    community(m_fixture).setCommentPermission(userId, permission);
}

void ProfileTestControl::setXp(int userId, int xp)
{
    community(m_fixture).setXp(userId, xp);
}

void ProfileTestControl::unlockAchievement(int userId, const QString &key)
{
    community(m_fixture).unlockAchievement(userId, key);
}

void ProfileTestControl::grantCosmetic(int userId, const QString &key)
{
    community(m_fixture).grantCosmetic(userId, key);
}

void ProfileTestControl::setNewComments(int userId, int count)
{
    community(m_fixture).setInbox(userId, QJsonObject{{"comments", count}});
}

void ProfileTestControl::hold(const QString &method, const QString &path)
{
    DevOverride o;
    o.hold = true;
    m_fixture.server().setOverride(method.toLatin1(), path, o);
}

int ProfileTestControl::heldCount(const QString &method, const QString &path) const
{
    return m_fixture.server().heldCount(method.toLatin1(), path);
}

int ProfileTestControl::release(const QString &method, const QString &path)
{
    return m_fixture.server().releaseHeld(method.toLatin1(), path);
}

void ProfileTestControl::fail(const QString &method, const QString &path, int status, int times)
{
    m_fixture.server().setOverride(
        method.toLatin1(), path,
        DevOverride::answer(status, {{"message", QStringLiteral("Chosen failure")}}, times));
}

void ProfileTestControl::clearOverrides()
{
    m_fixture.server().clearOverrides();
}

QStringList ProfileTestControl::requests(const QString &prefix) const
{
    QStringList lines;
    for (const DevRequest &request : m_fixture.server().requests()) {
        if (request.path.startsWith(prefix))
            lines.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    }
    return lines;
}

void ProfileTestControl::clearRequests()
{
    m_fixture.server().clearRequests();
}

void ProfileTestControl::recordUrl(const QUrl &url)
{
    m_opened.append(url.toString());
}
