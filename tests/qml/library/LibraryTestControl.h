#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QHash>
#include <QString>

#include <memory>

class ClaimsTurnHeld;
class OtherSessionLock;
class StepHold;

// The library views' control of the devserver and of the games folder,
// `dev`: besides the common controls, the file host's pace, category changes
// made by another client, damaged game files and what the server and the
// install marker say, all for the one signed-in user.
class LibraryTestControl : public DevServerTestControl {
    Q_OBJECT
    Q_PROPERTY(int userId READ userId CONSTANT)

public:
    LibraryTestControl(DevServerFixture &fixture, int userId, QObject *parent = nullptr);
    ~LibraryTestControl() override;

    int userId() const { return m_userId; }

    Q_INVOKABLE void setRateLimit(double bytesPerSecond);
    Q_INVOKABLE void setStalled(bool stalled);
    Q_INVOKABLE void failCategoryCreations(int count);
    // A category of the signed-in user made on another computer; the
    // launcher learns of it only with its next reload.
    Q_INVOKABLE int addCategoryElsewhere(const QString &name);

    // Overwrites a file of the installed game with other bytes.
    Q_INVOKABLE bool damageFile(int gameId, const QString &path);
    // Publishes a new version of a demo game whose readme changed.
    Q_INVOKABLE void publishUpdate(int gameId, const QString &version);
    // Publishes a new version whose start file and readme changed; the
    // readme's transfer stalls (until clearFileStalls()), so an update puts
    // the start file in place and then waits.
    Q_INVOKABLE void publishPartlyHeldUpdate(int gameId, const QString &version);
    Q_INVOKABLE void clearFileStalls();
    // The transfer of the game's file stalls after a few bytes, until
    // clearFileStalls().
    Q_INVOKABLE void stallFile(int gameId, const QString &path);
    // The game's folder as someone else filled it: its marker and list go,
    // so it reads as an installation without a marker.
    Q_INVOKABLE bool forgetMarker(int gameId);
    // The file of the game's folder holds the text.
    Q_INVOKABLE bool installedFileContains(int gameId, const QString &path,
                                           const QString &text) const;
    // The game's folder holds the mark of a change under way.
    Q_INVOKABLE bool hasPendingMark(int gameId) const;
    // What a first installation killed halfway leaves in the game's folder:
    // its mark and its start file.
    Q_INVOKABLE bool leaveUnfinishedInstall(int gameId);

    // What a first installation killed after its last file and before its
    // marker leaves: every file of the game, its mark, no marker.
    Q_INVOKABLE bool cutBeforeMarker(int gameId);

    // Replaces the library record of the game the server hands out (a new
    // "version", say); the launcher sees it with its next library load.
    Q_INVOKABLE void replaceGame(const QVariantMap &record);

    // Holds the uninstalls of games (the services' GamesService) before
    // their step number `step` (1: the mark), until releaseUninstall().
    Q_INVOKABLE void holdUninstall(QObject *games, int step);
    Q_INVOKABLE bool uninstallHeld() const;
    Q_INVOKABLE void releaseUninstall();
    // Holds the next installation of the updater (`gameUpdater`) at its
    // last step, before its files are brought to the disk and its marker
    // is written, until releaseMarkerWrite(); later ones are not held.
    Q_INVOKABLE void holdMarkerWrite(QObject *updater);
    Q_INVOKABLE bool markerWriteHeld() const;
    Q_INVOKABLE void releaseMarkerWrite(QObject *updater);
    // Stops every running uninstall, as a sign-out does.
    Q_INVOKABLE void stopUninstalls(QObject *games);
    // Deletes the game's folder with everything in it, as a user may do in
    // a file manager.
    Q_INVOKABLE bool removeGameFolder(int gameId);
    // Moves the game's folder aside (its name and "-real") and puts a link
    // to it in its place, as a user does who keeps the files on another
    // drive; the folder it moved to, or "" when that failed.
    Q_INVOKABLE QString putGameFolderBehindLink(int gameId);
    // A link on the player's Desktop, in its place, to the game's folder,
    // which becomes the game's folder setting, as a user does who wants the
    // game at hand there; the link, or "" when that failed. The Desktop
    // folder comes back, empty, with takeBackDesktopLink.
    Q_INVOKABLE QString linkDesktopToGameFolder(int gameId);
    Q_INVOKABLE bool takeBackDesktopLink(int gameId);
    // Whether a file or folder stands at path; removes a folder with all in
    // it.
    Q_INVOKABLE bool exists(const QString &path) const;
    Q_INVOKABLE bool removeFolder(const QString &path);
    // The install marker's version, or "<none>" without a valid marker.
    Q_INVOKABLE QString markerVersion(int gameId) const;
    // What the server stored for the game's installation ("" = nothing).
    Q_INVOKABLE QString serverInstalledVersion(int gameId) const;

    // The game's lock taken by another process for activity ("install",
    // "uninstall", "verify", ... as the lock's note names it), as the
    // user's launcher in another login session takes it; false when it
    // could not be taken. releaseGameElsewhere lets go as that launcher
    // does when its work ends.
    Q_INVOKABLE bool holdGameElsewhere(int gameId, const QString &activity);
    Q_INVOKABLE void releaseGameElsewhere(int gameId);
    // What an installation of version that ended whole leaves in the
    // game's folder: its marker, its start file, no mark.
    Q_INVOKABLE bool leaveFinishedInstall(int gameId, const QString &version);
    // The disk claims' turn taken by another process for at most mostMs,
    // as the user's launcher in another session holds it while it decides
    // (on a slow disk); false when it could not be taken.
    Q_INVOKABLE bool holdClaimsTurnElsewhere(int mostMs);
    Q_INVOKABLE void releaseClaimsTurnElsewhere();

private:
    int m_userId;
    std::shared_ptr<StepHold> m_uninstallHold;
    std::shared_ptr<StepHold> m_markerHold;
    QHash<int, std::shared_ptr<OtherSessionLock>> m_elsewhere;
    std::unique_ptr<ClaimsTurnHeld> m_claimsTurn;
};
