#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

class DevServer;
class DevServerFixture;

// What a QML test may ask of the in-process devserver, exposed by
// ServicesTestSetup as a context property (`dev` unless the runner names it
// otherwise): accounts and sign-in, friendships and blocks, chosen, delayed,
// held or missing answers, the request log, a launcher update on offer, and
// the web links the launcher handed to the desktop (recorded, never opened).
// A runner that needs more (its area's state, files, a second client)
// derives from it and adds its own Q_INVOKABLEs.
//
// Paths of answers, held requests and request counts are exact, or a prefix
// when they end in "*"; for answers and held requests method "*" is any. The
// other readers of the request log take exact paths.
class DevServerTestControl : public QObject {
    Q_OBJECT

public:
    explicit DevServerTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    // Records the links of these schemes instead of only "https" ones.
    DevServerTestControl(DevServerFixture &fixture, const QStringList &linkSchemes,
                         QObject *parent = nullptr);
    ~DevServerTestControl() override;

    // The usual start of a test function: nobody signed in, no chosen
    // answers, held requests answered, hosted files sent normally, an empty
    // request log and no recorded links. Subclasses extend it for their own
    // state (and call this one, or resetServer() to keep the session).
    Q_INVOKABLE virtual void reset();

    // Accounts. signIn* put a fresh token pair and the user's fields into the
    // session directly, without the sign-in endpoints.
    Q_INVOKABLE int addUser(const QString &username, const QString &friendId = {});
    // A player who signs in through the sign-in endpoints with these.
    Q_INVOKABLE int addAccount(const QString &email, const QString &password,
                               const QString &username, const QString &friendId = {});
    Q_INVOKABLE int signInNewUser(const QString &username, const QString &friendId = {});
    Q_INVOKABLE void signIn(int userId);
    Q_INVOKABLE void signOut();
    Q_INVOKABLE QString serverUsername(int userId) const;

    Q_INVOKABLE int addFriendship(int requester, int addressee, bool accepted);
    Q_INVOKABLE int block(int blocker, int blocked);

    // Answers: a chosen status and body, by default for the next request
    // only; fail() carries `message` as the body's "message" (none when
    // empty); times -1 keeps the answer until clearOverrides().
    Q_INVOKABLE void answer(const QString &method, const QString &path, int status,
                            const QVariantMap &body = {}, int times = 1);
    Q_INVOKABLE void fail(const QString &method, const QString &path, int status,
                          const QString &message = {}, int times = 1);
    Q_INVOKABLE void delay(const QString &method, const QString &path, int ms, int times = 1);
    Q_INVOKABLE void neverAnswer(const QString &method, const QString &path);
    Q_INVOKABLE void clearOverrides();

    // Held requests wait unanswered until released (in the order they came),
    // then get the route's answer as if they had just arrived; times -1
    // holds every request until clearOverrides().
    Q_INVOKABLE void hold(const QString &method, const QString &path, int times = -1);
    Q_INVOKABLE int heldCount(const QString &method = QStringLiteral("*"),
                              const QString &path = QStringLiteral("*")) const;
    Q_INVOKABLE int release(const QString &method = QStringLiteral("*"),
                            const QString &path = QStringLiteral("*"));

    // The request log: counts, "METHOD /path" lines of the requests whose
    // path starts with prefix, and the JSON bodies and query texts of the
    // requests to one path, oldest first.
    Q_INVOKABLE int requestCount(const QString &method, const QString &path) const;
    Q_INVOKABLE QStringList requests(const QString &prefix = {}) const;
    Q_INVOKABLE QVariantList requestBodies(const QString &method, const QString &path) const;
    Q_INVOKABLE QStringList requestQueries(const QString &method, const QString &path) const;
    Q_INVOKABLE void clearRequests();

    // The stable channel's launcher manifest names `version` with a hosted
    // installer, a small script padded with '#' to at least `size` bytes;
    // with a wrong digest the downloaded file fails its check, so nothing is
    // ever run. With stallAfter >= 0 the host stops sending after that many
    // bytes and keeps the connection open. Without announceSize neither the
    // manifest ("file_size": 0) nor the host's answer names the size.
    Q_INVOKABLE void offerLauncherUpdate(const QString &version, bool correctDigest, int size = 0,
                                         int stallAfter = -1, bool announceSize = true);
    // The pace of the file host in bytes per second (0: as fast as it goes),
    // for transfers running already too.
    Q_INVOKABLE void setFileHostRate(qint64 bytesPerSecond);

    // The recorded links as text, and fully percent-encoded.
    Q_INVOKABLE QStringList openedUrls() const;
    Q_INVOKABLE QStringList encodedOpenedUrls() const;
    Q_INVOKABLE void clearOpenedUrls() { m_opened.clear(); }

    // The test's own temporary home folder.
    Q_INVOKABLE QString homeFolder() const;

    // The live channel: every connection dropped, as a lost network does;
    // with refuse, new connections are closed at once until allowed again
    // (reset() allows them).
    Q_INVOKABLE void dropChannel();
    Q_INVOKABLE void refuseChannel(bool refuse);

    // The stored sign-in an earlier run of the launcher left for the
    // account: a token pair the server issues now, with the account's
    // e-mail address.
    Q_INVOKABLE bool storeSignIn(int userId, const QString &email);
    // With true, folders stand where the stored sign-in and the
    // trusted-device token are written (in place of the files), so their
    // writes fail; false removes them. Returns the stored sign-in's path.
    Q_INVOKABLE QString blockStoredSignIn(bool block);

public Q_SLOTS:
    // The desktop's handler of web links while the control lives.
    void recordUrl(const QUrl &url);

protected:
    DevServerFixture &fixture() const { return m_fixture; }
    DevServer &server() const;
    // What reset() does to the server and the recorded links, leaving the
    // session alone: for controls whose tests keep one user signed in, or
    // manage the session themselves.
    void resetServer();

private:
    DevServerFixture &m_fixture;
    QStringList m_linkSchemes;
    QList<QUrl> m_opened;
};
