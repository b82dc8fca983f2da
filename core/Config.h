#pragma once

#include "core/GamesFolder.h"
#include "core/SettingsChanges.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "platform/FileLock.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// The launcher's settings: one JSON object kept in memory, read once at
// start-up from the per-user "launcher_config.json" (or from the defaults
// compiled into the program) and written back after every effective change.
// The repair tool reads the same file, so its location and keys are fixed.
// The rules of the games folder itself are core/GamesFolder.h's; this header
// brings them along for its many users.
//
// The user's launchers (one per login session) share the file. A save puts
// what this launcher changed (keys, and single entries of the per-game
// maps) on top of what the file holds at that moment, under a lock beside
// the file, so neither launcher writes over the other's settings; and when
// the file changes on disk, what the other launcher changed is read in
// (configChanged) while this launcher's own changes stand.
//
// The file is written only under that lock, never without it: a change
// is saved on a thread of its own, which waits as long as the other
// launcher holds the lock (a slow disk), so the window never waits. Until
// the file read back holds a change, it stays this launcher's and goes on
// top of every read-in. A lock file that cannot be used (a link or a folder
// in its place) is said once, and the folder's lock is taken instead.
class FileLockQueue;
class QCoreApplication;
class QFileSystemWatcher;
class QTimer;

class Config : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString apiUrl READ apiUrl NOTIFY configChanged)
    Q_PROPERTY(QString wsUrl READ wsUrl NOTIFY configChanged)
    Q_PROPERTY(QString launcherVersion READ launcherVersion NOTIFY configChanged)
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate NOTIFY configChanged)
    Q_PROPERTY(QString installPath READ installPath WRITE setInstallPath NOTIFY configChanged)
    Q_PROPERTY(QString installPathUrl READ installPathUrl NOTIFY configChanged)
    Q_PROPERTY(bool installPathIsDefault READ installPathIsDefault NOTIFY configChanged)
    Q_PROPERTY(bool defaultInstallPathNextToLauncher READ defaultInstallPathNextToLauncher NOTIFY
                   configChanged)
    Q_PROPERTY(
        QString releaseChannel READ releaseChannel WRITE setReleaseChannel NOTIFY configChanged)
    Q_PROPERTY(QString uiScale READ uiScale WRITE setUiScale NOTIFY configChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY configChanged)
    Q_PROPERTY(bool closeToTray READ closeToTray WRITE setCloseToTray NOTIFY configChanged)
    Q_PROPERTY(
        bool autostartToTray READ autostartToTray WRITE setAutostartToTray NOTIFY configChanged)
    Q_PROPERTY(bool trayHintShown READ trayHintShown WRITE setTrayHintShown NOTIFY configChanged)
    Q_PROPERTY(int friendsPanelWidth READ friendsPanelWidth WRITE setFriendsPanelWidth NOTIFY
                   configChanged)
    Q_PROPERTY(bool friendsPanelResizable READ friendsPanelResizable WRITE setFriendsPanelResizable
                   NOTIFY configChanged)
    Q_PROPERTY(QString startTab READ startTab WRITE setStartTab NOTIFY configChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY configChanged)
    Q_PROPERTY(QString serversView READ serversView WRITE setServersView NOTIFY configChanged)
    // Why the settings in use are not all on disk (the last save failed), for
    // the user; empty once a save went through.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveStateChanged)
    // A change waits to be saved while the user's launcher in another
    // session holds the settings (its own save takes long).
    Q_PROPERTY(bool saveWaiting READ saveWaiting NOTIFY saveStateChanged)

public:
    static Config &instance();

    // How soon after the file changed on disk it is read in: the steps of
    // one write come as one change.
    static constexpr int kFollowDelayMs = 100;
    // A save that waits this long for the other launcher is said so
    // (saveWaiting).
    static constexpr int kWaitNoticeMs = 300;

    ~Config() override;

    // Reads the user file, or the given defaults file when there is none,
    // and from then on follows the user file. Never writes; always returns
    // true.
    bool load(const QString &defaultsPath);
    // Writes this launcher's changes on top of what the file holds now, on
    // the calling thread when the lock is free at once; on failure the old
    // file stays, the changes stay in memory and error (optional) receives
    // the reason. False with error unset: another save holds the lock, and
    // the changes are saved once it lets go (saveWaiting).
    bool save(FileWriteError *error = nullptr);
    // Saves what is not saved yet and waits for it (at the end of the run),
    // at most timeoutMs; false when something could not be written.
    bool finishSaving(int timeoutMs);
    // Runs in every save once the new file is synced, before it takes the
    // old one's place, with the lock held (tests hold the disk there).
    static void setBeforeReplaceHook(std::function<void()> hook);
    // Reads in what another launcher wrote into the file since it was last
    // read or written here (done by itself when the file changes on disk).
    void followFile();
    // The lock file that launchers hold while they save.
    static QString lockPath(const QString &configPath);
    // A change in memory that no save has written yet, and why the last
    // save failed.
    bool hasUnsavedChanges() const { return !m_changes.isEmpty(); }
    const FileWriteError &lastSaveError() const { return m_saveError; }
    QString saveError() const;
    bool saveWaiting() const { return m_saveWaiting; }

    static QString configFilePath();
    static QJsonObject defaults();
    static const QStringList &validStartTabs();

    QString apiUrl() const;
    QString wsUrl() const;
    QString launcherVersion() const;
    bool autoUpdate() const;
    QString installPath() const;
    QString installPathUrl() const;
    bool installPathIsDefault() const;
    // Whether the default games folder lies next to the launcher (else in
    // the user's data folder).
    bool defaultInstallPathNextToLauncher() const;
    QString releaseChannel() const;
    QString uiScale() const;
    QString theme() const;
    bool closeToTray() const;
    bool autostartToTray() const;
    bool trayHintShown() const;
    int friendsPanelWidth() const;
    bool friendsPanelResizable() const;
    QString startTab() const;
    QString language() const;
    QString serversView() const;

    void setAutoUpdate(bool on);
    void setInstallPath(const QString &path);
    void setReleaseChannel(const QString &channel);
    void setUiScale(const QString &scale);
    void setTheme(const QString &theme);
    void setCloseToTray(bool on);
    void setAutostartToTray(bool on);
    void setTrayHintShown(bool on);
    void setFriendsPanelWidth(int width);
    void setFriendsPanelResizable(bool on);
    void setStartTab(const QString &tab);
    void setLanguage(const QString &language);
    void setServersView(const QString &view);

    int messengerHistoryHours() const;
    void setMessengerHistoryHours(int hours);

    // The games-folder rules (core/GamesFolder.h) applied to these settings,
    // for the views.
    Q_INVOKABLE QString gameInstallDir(int gameId) const;
    // The game's folder inside the games folder, where it goes unless the
    // user chose another.
    Q_INVOKABLE QString defaultGameInstallDir(int gameId) const;
    // A folder picked for a game: kept when it already ends in the game's own
    // folder name, else the game's own folder inside it.
    Q_INVOKABLE QString gameFolderIn(const QString &folder, int gameId) const;
    // Storing or clearing a game's folder also clears its unfinished
    // installation's folder below: the game's folder is known again.
    Q_INVOKABLE void setGameInstallDir(int gameId, const QString &folder);
    Q_INVOKABLE bool hasGameInstallDir(int gameId) const;
    // Only a whole installation names its folder above. A first
    // installation keeps its folder here (a folder the user chose, or the
    // game's default one, which a change of the games folder moves) until
    // it is whole or removed, so that one cut off (a kill, a crash) is found
    // again, with the files it left. Empty when there is none.
    QString unfinishedInstallDir(int gameId) const;
    void setUnfinishedInstallDir(int gameId, const QString &folder);
    // A folder an uninstall of the game left behind with what was not the
    // game's in it (the user's files, a mount): it holds no installation,
    // whatever it holds. Storing that folder as the game's again clears its
    // note; the game stored elsewhere leaves it. uninstalledDir gives the
    // first of them; setUninstalledDir replaces them all by one (or none).
    QString uninstalledDir(int gameId) const;
    QStringList uninstalledDirs(int gameId) const;
    void setUninstalledDir(int gameId, const QString &folder);
    void setUninstalledDirs(int gameId, const QStringList &folders);
    Q_INVOKABLE QString localPathFromUrl(const QString &text) const;
    Q_INVOKABLE QString urlFromLocalPath(const QString &path) const;
    // The file URL of the folder, or of the nearest folder above it that
    // exists (where a folder picker can open); empty for an empty path.
    Q_INVOKABLE QString existingFolderUrl(const QString &path) const;
    // Whether games in the folder (a path or a file URL) could start: false
    // when its drive runs no program (platform/ProgramDrive.h).
    Q_INVOKABLE bool folderRunsPrograms(const QString &folder) const;
    Q_INVOKABLE QString externalGamePath(const QString &gameKey) const;
    Q_INVOKABLE void setExternalGamePath(const QString &gameKey, const QString &folder);
    Q_INVOKABLE bool hasExternalGamePath(const QString &gameKey) const;
    Q_INVOKABLE QString autoDetectGamePath(const QString &gameKey) const;
    Q_INVOKABLE QVariant value(const QString &key, const QVariant &defaultValue) const;
    Q_INVOKABLE QVariant value(const QString &key) const;

Q_SIGNALS:
    void configChanged();
    // A save failed, or one went through after a failure, or a save began
    // or ended to wait for the other launcher.
    void saveStateChanged();
    // A save wrote the file.
    void saved();

private:
    explicit Config(QObject *parent = nullptr);

    QString storedString(const QString &key) const;
    bool storedBool(const QString &key, bool fallback) const;
    void store(const QString &key, const QJsonValue &value);
    void setBool(const QString &key, bool current, bool on);
    // Sets (or, for an empty folder, removes) one member of an object-valued
    // key in memory; false when nothing changed. Neither tells nor saves.
    bool setMember(const QString &objectKey, const QString &member, const QString &folder);
    // The notes of a game's uninstalled folders, in memory: one as a text,
    // more as an array. False when nothing changed.
    bool setNotes(const QString &member, const QStringList &folders);
    // The same, told and saved; false when nothing changed.
    bool setPathMember(const QString &objectKey, const QString &member, const QString &folder);
    // Keeps the bytes of a user file that does not parse beside it, so
    // nothing is lost without a trace when the file is written anew.
    static void keepBrokenCopy(const QString &source, const QByteArray &bytes);
    // Starts (again) to follow the user file and its folder.
    void watchFile();
    // A save of the changes made so far, once the event loop is back (the
    // changes of one moment go in one write).
    void requestSave();
    struct SaveInput;
    struct SaveOutcome;
    SaveInput saveInput() const;
    // Under the lock: read, merge, write, read back.
    static SaveOutcome writeMerged(const SaveInput &input, FileLock &lock);
    // On this object's thread: what the file now holds.
    void applySave(const SaveOutcome &outcome);
    void setSaveWaiting(bool waiting);
    FileLockQueue &saves();

    QJsonObject m_settings;
    QString m_configPath;
    QString m_apiUrlOverride;
    QString m_wsUrlOverride;
    QString m_changelogUrlOverride;
    // What this launcher changed since it last wrote the file.
    SettingsChanges m_changes;
    // The user file as it was when last read or written here: a change on
    // disk that leaves it so is this launcher's own.
    FileIdentity m_seenFile;
    // Lives with the application object, not with this single instance.
    QPointer<QFileSystemWatcher> m_watcher;
    bool m_followPending = false;
    FileWriteError m_saveError;
    // Counts every change; a save's snapshot names the count it holds.
    quint64 m_changeCount = 0;
    // Every load starts anew: a save of an earlier file is not applied.
    quint64 m_generation = 0;
    bool m_saveRequested = false;
    bool m_saveWaiting = false;
    // Saves that did not stand in the file read back, one after another.
    int m_unstoodSaves = 0;
    // The change count of the newest save whose file was read back.
    quint64 m_readBackCount = 0;
    bool m_lockNoticed = false;
    QPointer<QTimer> m_waitWatch;
    QPointer<QCoreApplication> m_quitHook;
    // Last: its thread ends before the rest goes.
    std::unique_ptr<FileLockQueue> m_saves;
};

// Reads "ui_scale" straight from the user file before the application object
// exists; 0 for "auto", a missing file or anything unusable.
double readUiScaleSetting();
