#pragma once

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class DevServer;

// What the shell's QML tests may ask of the in-process devserver and of the
// desktop, exposed as the context property `dev`: accounts, chosen answers,
// the request log, launcher updates, inbox and invites for a user, and the
// links the launcher handed to the desktop (recorded, never opened).
class ShellTestControl : public QObject {
    Q_OBJECT

public:
    explicit ShellTestControl(DevServer &server, QObject *parent = nullptr);
    ~ShellTestControl() override;

    Q_INVOKABLE int addUser(const QString &email, const QString &password, const QString &username,
                            const QString &friendId = {});
    Q_INVOKABLE int addFriendship(int requester, int addressee, bool accepted);

    // A chosen answer for requests to path (exact, or a prefix ending in "*").
    Q_INVOKABLE void setOverride(const QString &method, const QString &path, int status,
                                 int delayMs = 0, bool neverAnswer = false, int times = -1);
    Q_INVOKABLE void clearOverrides();

    // "METHOD /path" of every request so far whose path starts with prefix.
    Q_INVOKABLE QStringList requests(const QString &prefix = {}) const;
    Q_INVOKABLE void clearRequests();

    // The launcher manifest of the stable channel names `version` with a
    // hosted installer; with a wrong digest the downloaded file fails its
    // check, so nothing is ever run.
    Q_INVOKABLE void offerLauncherUpdate(const QString &version, bool correctDigest);
    // Deletes the downloaded installer of that version, as a user might.
    Q_INVOKABLE bool removeDownloadedInstaller(const QString &version);

    Q_INVOKABLE void setInbox(int userId, const QVariantMap &fields);
    // A game ("game") or server ("server") invitation over the channel.
    Q_INVOKABLE int sendInvite(int toUserId, int fromUserId, const QString &fromName,
                               const QString &kind, const QString &title, int gameId,
                               bool muted = false);

    // The stored sign-in of this user, as another launcher may leave it.
    Q_INVOKABLE bool storeSession(const QString &refreshToken);
    Q_INVOKABLE void clearStoredSession();

    // With false, the desktop has nothing that opens web links, as on a
    // system without a browser.
    Q_INVOKABLE void setDesktopOpensLinks(bool opens);

    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    Q_INVOKABLE void clearOpenedUrls() { m_opened.clear(); }

public Q_SLOTS:
    // The desktop's URL handler in tests (QDesktopServices::setUrlHandler).
    void recordUrl(const QUrl &url);

private:
    DevServer &m_server;
    QStringList m_opened;
};
