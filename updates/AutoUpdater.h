#pragma once

#include "updates/GameManifest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

#include <functional>

class InstallerDownload;
class QNetworkAccessManager;

// Keeps the launcher itself up to date: asks the web API for the launcher
// manifest of the release channel, loads the release notes of the newer
// versions, downloads the installer into the user's download folder and
// checks its SHA-256 (an InstallerDownload job, one per download) and, on
// request, starts it silently and ends the launcher.
// Also removes installers left over from earlier updates, checks
// periodically and starts the separate repair program.
class AutoUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateStatusChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateStatusChanged)
    Q_PROPERTY(QString updateState READ updateState NOTIFY updateStatusChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY updateStatusChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY updateProgressChanged)
    // The installer's bytes so far, and its size; 0 while no answer named it
    // (the views show the bytes then instead of a share).
    Q_PROPERTY(qlonglong downloadedBytes READ downloadedBytes NOTIFY updateProgressChanged)
    Q_PROPERTY(qlonglong downloadTotal READ downloadTotal NOTIFY updateProgressChanged)
    Q_PROPERTY(QString lastCheckResult READ lastCheckResult NOTIFY updateStatusChanged)
    Q_PROPERTY(QVariantList releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(QString changelogPageUrl READ changelogPageUrl CONSTANT)

public:
    explicit AutoUpdater(QObject *parent = nullptr);
    ~AutoUpdater() override;

    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }
    QString updateState() const { return m_state; }
    QString lastError() const { return m_lastError; }
    double downloadProgress() const { return m_downloadProgress; }
    qlonglong downloadedBytes() const { return m_downloadedBytes; }
    qlonglong downloadTotal() const { return m_downloadTotal; }
    // How the last check of the manifest ended, whether the user or the
    // launcher asked for it: "none" before any answer, then "succeeded" or
    // "failed". An answer ignored while an installer is in use changes
    // nothing. `updateAvailable` alone cannot tell "up to date" from "never
    // heard from the server".
    QString lastCheckResult() const { return m_lastCheckResult; }
    QVariantList releaseNotes() const { return m_releaseNotes; }
    QString changelogPageUrl() const;
    QString installerPath() const { return m_installerPath; }
    // The last installer download, running or ended; null before the first.
    InstallerDownload *installerDownload() const { return m_download; }

    // Where installers are downloaded (the same folder as the downloads of
    // game files), and the installer's name for a version.
    static QString downloadFolder();
    static QString installerFileName(const QString &version);
    // The switches of a silent installation, one argument each.
    static QStringList installerArguments();

    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void downloadAndInstall();
    Q_INVOKABLE void checkAtStartup();
    Q_INVOKABLE void downloadAndInstallNow();
    Q_INVOKABLE void installAndRestart();
    Q_INVOKABLE bool startRepair();
    // Whether this copy of the launcher is an installed one, the only kind
    // the repair program can reinstall: an installation record names the
    // folder it runs from. A copy run from a build folder is not.
    Q_INVOKABLE bool isInstalledCopy() const;

    // The check at start-up is the only one that may open the start-up
    // popup, and only while the start-up lasts (kStartupWindowSeconds from
    // checkAtStartup): a popup that may end the program must not come up in
    // the middle of a game or a chat. A start-up check that fails (no network
    // yet at login) is tried again every kStartupRetrySeconds within that
    // time; whatever a check finds later shows the banner only.
    static constexpr int kStartupRetrySeconds = 15;
    static constexpr int kStartupWindowSeconds = 120;
    bool startupRetryPending() const { return m_startupRetry.isActive(); }

    // At start: the installers of this version and older ones that no
    // launcher holds (the user's launcher in another login session may be
    // fetching one, or keep one to be started; see InstallerDownload).
    void removeLeftoverInstallers();
    // The setting "auto_update_check_interval" as seconds: not a positive
    // whole number gives 3600, more than fits an int gives the int maximum.
    static int checkIntervalSeconds(const QVariant &setting);
    // Longer intervals than the timer can hold are clamped to its maximum.
    void startPeriodicChecks(int seconds);
    int checkIntervalMs() const { return m_checkTimer.interval(); }

    // Test seams: a shorter transfer idle timeout, a shorter "second" for the
    // periodic checks and the start-up retries and window, the monotonic
    // clock in milliseconds that measures the start-up window, and what
    // ending the launcher does.
    using Clock = std::function<qint64()>;
    void setDownloadIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    // What bounds an installer download whose manifest names no real size
    // (tests lower it).
    void setDownloadCeiling(qint64 bytes) { m_sizeCeiling = bytes; }
    qint64 downloadCeiling() const { return m_sizeCeiling; }
    void setPeriodicTimeUnit(int msPerSecond) { m_msPerSecond = msPerSecond; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

Q_SIGNALS:
    void updateStatusChanged();
    void releaseNotesChanged();
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void updateProgressChanged();
    void updateReady(const QString &installerPath);
    void startupUpdateAvailable(const QString &version);
    void updateError(const QString &error);

private:
    void beginCheck(bool startup = false);
    void onManifestReply(bool ok, const QJsonObject &manifest, bool startup);
    void handleManifest(const QJsonObject &manifest, bool startup);
    qint64 now() const;
    bool withinStartup() const;
    void fetchChangelog();
    void onInstallerReady(const QString &path);
    void startCheckedInstaller(const QString &path, int fd);
    void failUpdate(const QString &text);
    void setState(const QString &state);
    bool isBusyWithInstaller() const;

    QNetworkAccessManager *m_changelogNetwork = nullptr;
    QVariantList m_releaseNotes;
    bool m_updateAvailable = false;
    QString m_latestVersion;
    QString m_fileUrl;
    QString m_fileHash;
    // The most the installer download may bring: the manifest's
    // "file_size", else the ceiling.
    qint64 m_fileSize = -1;
    // m_fileSize is the installer's own size, not only the ceiling.
    bool m_fileSizeNamed = false;
    qint64 m_sizeCeiling = kUnsizedInstallerCeiling;
    QString m_state = QStringLiteral("idle");
    double m_downloadProgress = 0.0;
    qint64 m_downloadedBytes = 0;
    qint64 m_downloadTotal = 0;
    QString m_lastError;
    QString m_lastCheckResult = QStringLiteral("none");
    QString m_installerPath;
    InstallerDownload *m_download = nullptr;
    bool m_interactive = false;
    // The start-up check has not read a manifest yet.
    bool m_startupCheck = false;
    qint64 m_startupAt = 0;
    QTimer m_startupRetry;
    QElapsedTimer m_elapsed;
    Clock m_clock;
    bool m_installWhenReady = false;
    // The installer's last check before its start runs.
    bool m_launching = false;
    QTimer m_checkTimer;

    int m_idleTimeoutMs;
    int m_msPerSecond = 1000;
    std::function<void()> m_quit;
};
