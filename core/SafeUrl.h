#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QUrl;

// The one gate through which the views hand outside links to the system:
// web links (HTTPS only) open in the browser, connect links ("https",
// "steam", "ts3server", "fivem") may also start a game or voice client.
// Connect links come from other players' invites, so besides the scheme
// only the shapes those programs use to join a server pass: a host, an
// optional port and an optional password. A connect link opens only when
// the desktop has a program for its scheme.
class SafeUrl : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxLength = 2048;
    static constexpr int kLogExcerpt = 200;

    explicit SafeUrl(QObject *parent = nullptr);

    Q_INVOKABLE bool isWebLink(const QString &link) const;
    Q_INVOKABLE bool isConnectLink(const QString &link) const;
    // False when the link did not pass or the system could not open it (no
    // browser, no handler); in the second case webLinkFailed says so, so the
    // window can offer the address to copy.
    Q_INVOKABLE bool openWebLink(const QString &link);
    Q_INVOKABLE bool openConnectLink(const QString &link) const;

    static bool isAllowedLink(const QString &link, const QStringList &schemes);

    // How a link that passed reaches the system (QDesktopServices, so the
    // desktop's handlers); tests put a double here, an empty one restores
    // the system's.
    using SystemOpener = std::function<bool(const QUrl &)>;
    static void setSystemOpener(SystemOpener opener);

    // What the desktop said about a link or a local path handed to it (the
    // launcher's DesktopOpener reports every one, also those opened outside
    // this gate); a failure goes to the window as webLinkFailed or
    // pathOpenFailed.
    void reportOpenResult(const QUrl &url, bool opened);

    static const QStringList &webSchemes();
    static const QStringList &connectSchemes();

signals:
    void webLinkFailed(const QString &link);
    // A local folder (or file) that no program on this computer opened.
    void pathOpenFailed(const QString &path, bool isFolder);

private:
    // needsHandler: a game or voice client must be registered for the
    // link's scheme (web addresses go to the browser regardless).
    static bool open(const QString &link, const QStringList &schemes, bool needsHandler);
};
