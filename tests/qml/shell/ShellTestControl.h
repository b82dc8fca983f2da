#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class DesktopOpener;
class FakeXdgOpen;

// The shell's control of the devserver and of the desktop, `dev`: besides
// the common controls, downloaded launcher installers, inbox and invites for
// a user, the stored sign-in, and a desktop with or without a program for
// web links.
// Links of the web, files and the game and voice schemes are recorded.
class ShellTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    explicit ShellTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    ~ShellTestControl() override;

    // Deletes the downloaded installer of that version, as a user might.
    Q_INVOKABLE bool removeDownloadedInstaller(const QString &version);

    Q_INVOKABLE void setInbox(int userId, const QVariantMap &fields);
    // An installation record naming the runner's folder: the launcher then
    // counts as an installed copy, the only kind the repair reinstalls.
    Q_INVOKABLE bool setInstalled(bool installed) const;
    // A picture of the user served by the devserver itself (plain HTTP on
    // loopback, like the demo's); returns its address.
    Q_INVOKABLE QString setAvatar(int userId);
    // A game ("game") or server ("server") invitation over the channel.
    Q_INVOKABLE int sendInvite(int toUserId, int fromUserId, const QString &fromName,
                               const QString &kind, const QString &title, int gameId,
                               bool muted = false);

    // Whether a program is registered for the links of this scheme.
    Q_INVOKABLE void setSchemeHandled(const QString &scheme, bool handled);

    // The stored sign-in of this user, as another launcher may leave it.
    Q_INVOKABLE bool storeSession(const QString &refreshToken);
    Q_INVOKABLE void clearStoredSession();
    // The server forgets every session of the user, as after its restart:
    // the next token refresh is refused and the session ends.
    Q_INVOKABLE void forgetSessions(int userId);
    // The launcher's release notes file, where the updater reads it.
    Q_INVOKABLE void setReleaseNotes(const QString &json);
    // A game in every library whose one file the host serves; returns its
    // id. While the host is stalled its download stands still.
    Q_INVOKABLE int addHostedGame(const QString &title);
    Q_INVOKABLE void setFileHostStalled(bool stalled);

    // With false, the desktop has nothing that opens web links, as on a
    // system without a browser.
    Q_INVOKABLE void setDesktopOpensLinks(bool opens);

    // With true, web links and folders go to the launcher's real
    // DesktopOpener, reporting to `gate` (the `safeUrl` of the test), and
    // from there to an xdg-open that finds no program, as on a system with
    // neither browser nor file manager. False records them again.
    Q_INVOKABLE void setDesktopWithoutPrograms(bool without, QObject *gate = nullptr);
    // A folder for the game in the test's home, made and chosen as the
    // game's folder; returns the game's folder as the launcher reads it.
    Q_INVOKABLE QString makeGameFolder(int gameId);

private:
    std::unique_ptr<FakeXdgOpen> m_xdgOpen;
    std::unique_ptr<DesktopOpener> m_opener;
};
