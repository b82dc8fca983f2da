/*
 * Finds a newer launcher release, downloads its installer and starts it. Checks go through
 * beginCheck(), whose answer reaches onManifestReply() and, if good, handleManifest(), which
 * stores version, address, digest and size limit for a later downloadAndInstall(). m_state ties
 * the steps together: "idle", "downloading", "ready", or "error" from failUpdate(). While it is
 * "downloading" or "ready", new checks do not start and late answers are dropped, so the stored
 * fields keep matching the installer at hand. installAndRestart() hashes the file on a worker
 * thread, and startCheckedInstaller() then starts it through that same open file.
 */
#include "updates/AutoUpdater.h"

#include "core/Config.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "platform/DetachedProcess.h"
#include "platform/FileIdentity.h"
#include "platform/HeldFile.h"
#include "platform/InstallRecord.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"
#include "updates/GameManifest.h"
#include "updates/InstallerDownload.h"
#include "updates/ReleaseNotes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QVersionNumber>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Builds the file name and is also the pattern by which old installers are found, so files saved
// under an earlier prefix are no longer cleaned up once this changes.
const QString kInstallerPrefix = QStringLiteral("RerideDudaRuvedidiSetup-");
constexpr qint64 kMaxChangelogBytes = 256 * 1024;
constexpr int kChangelogTimeoutMs = 10000;

// Compares number by number, not as text: 1.10.0 is newer than 1.9.0. A missing or unreadable
// version parses to the null version, which is never greater, so it offers no update. A longer
// version wins over its own beginning: 1.2.0 counts as newer than 1.2.
bool isNewerThanRunning(const QString &version)
{
    return QVersionNumber::compare(
               QVersionNumber::fromString(version),
               QVersionNumber::fromString(Config::instance().launcherVersion())) > 0;
}

} // namespace

// Only wires the timers; no check runs until checkAtStartup(), checkForUpdate() or
// startPeriodicChecks() is called.
AutoUpdater::AutoUpdater(QObject *parent)
    : QObject(parent)
    , m_idleTimeoutMs(DownloadManager::kDefaultIdleTimeoutMs)
    , m_quit([] { QCoreApplication::exit(0); })
{
    connect(&m_checkTimer, &QTimer::timeout, this, [this] {
        m_interactive = false;
        beginCheck();
    });
    // The default source of now(). It is monotonic, so a change of the system clock does not
    // stretch or cut the start-up window.
    m_elapsed.start();
    m_startupRetry.setSingleShot(true);
    connect(&m_startupRetry, &QTimer::timeout, this, [this] {
        // Another check may have read a manifest while the retry was waiting; the start-up is over
        // then.
        if (!m_startupCheck)
            return;
        logInfo(QStringLiteral("Trying the start-up update check again"));
        m_interactive = false;
        beginCheck(true);
    });
}

// The watchers are children of this object, so they can still be found here. The QObject
// destructor would delete them without waiting for their work.
AutoUpdater::~AutoUpdater()
{
    // An installer check on a worker thread ends before the object goes.
    for (auto *watcher : findChildren<QFutureWatcherBase *>())
        watcher->waitForFinished();
}

QString AutoUpdater::downloadFolder()
{
    return DownloadManager::defaultDownloadFolder();
}

QString AutoUpdater::installerFileName(const QString &version)
{
    return kInstallerPrefix + version;
}

QStringList AutoUpdater::installerArguments()
{
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/NORESTART")};
}

QString AutoUpdater::changelogPageUrl() const
{
    return Config::instance()
        .value(QStringLiteral("changelog_page_url"),
               QStringLiteral("https://download.quarns.net/changelog/"))
        .toString();
}

// "error" is not busy: after a failed download both a new check and a new download may start.
bool AutoUpdater::isBusyWithInstaller() const
{
    return m_state == QLatin1String("downloading") || m_state == QLatin1String("ready");
}

void AutoUpdater::checkForUpdate()
{
    m_interactive = true;
    beginCheck();
}

void AutoUpdater::checkAtStartup()
{
    m_interactive = false;
    m_startupCheck = true;
    // Set before the check begins, because withinStartup() measures from here when the answer
    // arrives, not when the request is sent.
    m_startupAt = now();
    beginCheck(true);
}

qint64 AutoUpdater::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

// The limit itself still counts: with the default unit, an answer 120000 ms after checkAtStartup()
// is within the start-up, one at 120001 ms is not.
bool AutoUpdater::withinStartup() const
{
    return now() - m_startupAt <= qint64(kStartupWindowSeconds) * m_msPerSecond;
}

void AutoUpdater::beginCheck(bool startup)
{
    if (isBusyWithInstaller())
        return;
    // Leaves "error" and clears the last error text, so a new check does not show the old failure.
    setState(QStringLiteral("idle"));
    const QString channel = Config::instance().releaseChannel();
    logInfo(QStringLiteral("Checking for launcher updates (channel: ") + channel +
            QStringLiteral(")..."));
    // The reply comes later through the shared ApiClient, and this object may be gone by then; the
    // guarded pointer turns such a reply into nothing.
    QPointer<AutoUpdater> self(this);
    ApiClient::instance().get(QStringLiteral("/api/launcher/manifest?channel=") + channel,
                              [self, startup](bool ok, const QJsonObject &manifest) {
                                  if (self)
                                      self->onManifestReply(ok, manifest, startup);
                              });
}

void AutoUpdater::onManifestReply(bool ok, const QJsonObject &manifest, bool startup)
{
    // beginCheck() tested this too, but a download can start between the request and its answer.
    if (isBusyWithInstaller()) {
        // The installer that downloads or waits keeps the address, digest
        // and version it was started with.
        logInfo(QStringLiteral("Launcher update check answered while an installer is in use - "
                               "answer ignored"));
        m_interactive = false;
        return;
    }
    if (!ok) {
        m_lastCheckResult = QStringLiteral("failed");
        // A check the user asked for ends in the "error" state, which stays visible. A background
        // check only emits updateError and goes back to "idle".
        if (m_interactive) {
            failUpdate(tr("Could not reach the update server"));
        } else {
            Q_EMIT updateError(tr("Failed to check for updates"));
            setState(QStringLiteral("idle"));
            // The state may have been "idle" already; the result changed.
            Q_EMIT updateStatusChanged();
        }
        m_interactive = false;
        if (startup && m_startupCheck) {
            const qint64 retryMs = qint64(kStartupRetrySeconds) * m_msPerSecond;
            // Tests the time of the failure, not of the retry. A failure at 118 s still schedules
            // a retry for 133 s; if that one succeeds, it records the update without the popup,
            // and if it fails, the retries end.
            if (withinStartup()) {
                m_startupRetry.start(int(std::min<qint64>(retryMs, INT_MAX)));
            } else {
                // Too late for a prompt now: the periodic checks go on.
                m_startupCheck = false;
            }
        }
        return;
    }
    handleManifest(manifest, startup);
}

void AutoUpdater::handleManifest(const QJsonObject &manifest, bool startup)
{
    // All fields are replaced before updateStatusChanged is emitted, since its receivers read them
    // through the properties. They are stored even when the version is not newer;
    // m_updateAvailable is what keeps downloadAndInstall() from using them.
    m_latestVersion = manifest.value(QLatin1String("version")).toString();
    m_fileUrl = manifest.value(QLatin1String("file_url")).toString();
    m_fileHash = manifest.value(QLatin1String("file_hash")).toString();
    // The download may bring no more. A size no real installer has names
    // none: the ceiling bounds the download then, and the digest decides.
    m_fileSize = installerDownloadLimit(manifest.value(QLatin1String("file_size")), m_sizeCeiling,
                                        &m_fileSizeNamed);
    m_updateAvailable = isNewerThanRunning(m_latestVersion);
    m_lastCheckResult = QStringLiteral("succeeded");
    Q_EMIT updateStatusChanged();

    if (m_updateAvailable) {
        logInfo(QStringLiteral("Update available: ") + m_latestVersion);
        fetchChangelog();
    } else {
        logInfo(QStringLiteral("Launcher is up to date"));
    }
    // Any manifest read ends the start-up: only the start-up check itself,
    // answered while the start-up lasts, may bring up the popup.
    const bool announce = startup && m_startupCheck && withinStartup();
    m_startupCheck = false;
    m_startupRetry.stop();
    if (announce && m_updateAvailable)
        Q_EMIT startupUpdateAvailable(m_latestVersion);
    m_interactive = false;
}

// Replaces the release notes only once a complete answer has been parsed. On a refused address, a
// network error or bad JSON the earlier notes stay, and the update itself is not affected: such
// failures are only logged.
void AutoUpdater::fetchChangelog()
{
    const QString address =
        Config::instance()
            .value(QStringLiteral("changelog_url"),
                   QStringLiteral("https://download.quarns.net/launcher/changelog.json"))
            .toString();
    // The rule of every download address: https, or plain http to the local
    // stand-in of the service.
    if (!isAllowedDownloadUrl(address)) {
        logWarning(QStringLiteral("Changelog URL refused: ") + address);
        return;
    }
    if (!m_changelogNetwork)
        m_changelogNetwork = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Follows redirects, but not from https to plain http, so the address rule above is not undone
    // along the way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kChangelogTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("RerideDudaRuvedidi/") + Config::instance().launcherVersion());
    QNetworkReply *reply = m_changelogNetwork->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            logWarning(QStringLiteral("Changelog not reachable: ") + reply->errorString());
            return;
        }
        // Reads no more than 256 KiB. A longer document is cut there, normally stops being valid
        // JSON and is dropped below.
        QJsonParseError parseError{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(reply->read(kMaxChangelogBytes), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            logWarning(QStringLiteral("Changelog is not valid JSON: ") + parseError.errorString());
            return;
        }
        const QString language = Localization::resolveLanguage(Config::instance().language());
        m_releaseNotes =
            releaseNotesFrom(doc.object(), Config::instance().launcherVersion(), language);
        Q_EMIT releaseNotesChanged();
        logInfo(QStringLiteral("Changelog loaded: %1 entry/entries").arg(m_releaseNotes.size()));
    });
}

// Starts a new download from the manifest read last. The checks come before any change of state or
// disk, so a refused call leaves earlier installer files where they are. An installer that is
// already "ready" does not stop it: that file is removed and fetched again.
void AutoUpdater::downloadAndInstall()
{
    if (!m_updateAvailable || m_fileUrl.isEmpty()) {
        // Nothing starts, so nothing may install later on its own.
        m_installWhenReady = false;
        Q_EMIT updateError(tr("No update available"));
        return;
    }
    // A second request leaves the running job alone. If it came through downloadAndInstallNow(),
    // the flag set there still applies, and the running download installs itself when it ends.
    if (m_state == QLatin1String("downloading"))
        return;
    // The version comes from the server and becomes part of a file name, so it is checked before
    // installerFileName() uses it. The log takes only the first 100 characters, as the text can
    // have any length.
    if (!isPlainVersion(m_latestVersion)) {
        logError(QStringLiteral("Update manifest version cannot name a file: ") +
                 m_latestVersion.left(100));
        failUpdate(tr("The update information from the server is not valid."));
        return;
    }
    if (!isAllowedDownloadUrl(m_fileUrl)) {
        logError(QStringLiteral("Update manifest file_url rejected: ") + m_fileUrl.left(200));
        failUpdate(tr("The update information from the server is not valid."));
        return;
    }
    // This also calls off a start still being checked: startCheckedInstaller() gives up when the
    // state is no longer "ready".
    setState(QStringLiteral("downloading"));
    m_downloadProgress = 0.0;
    m_downloadedBytes = 0;
    m_downloadTotal = 0;
    Q_EMIT updateProgressChanged();

    DownloadManager::prepareDefaultDownloadFolder();
    const QString name = installerFileName(m_latestVersion);
    // Every earlier installer goes, also one of the same name: the new
    // file must not inherit the old one's permission to run. Only what no
    // launcher holds, though: the user's launcher in another login session
    // may be fetching one, or keep one to be started. This launcher's own
    // earlier one is let go first, to go with the rest.
    if (m_download) {
        // Deleted later rather than at once, because this can be reached from a slot that runs
        // while the old job is still emitting its end.
        m_download->releaseHold();
        m_download->deleteLater();
    }
    QDir folder(downloadFolder());
    for (const QString &old :
         folder.entryList({kInstallerPrefix + QLatin1Char('*')}, QDir::Files)) {
        // Where files cannot be held, nobody holds one.
        if (removeUnlessHeld(folder.filePath(old)) == LeftoverRemoval::Failed)
            folder.remove(old);
    }

    m_download = new InstallerDownload(
        {m_fileUrl, name, m_fileHash, m_idleTimeoutMs, m_fileSize, m_fileSizeNamed}, this);
    InstallerDownload *run = m_download;
    // With 50 of 200 bytes the share is 0.25. While the size is unknown (total 0 or below) the
    // share stays 0.0 and the stored total is 0, but updateProgress passes the total on as it
    // came.
    connect(run, &Job::progressed, this, [this](qint64 received, qint64 total) {
        // The reset as the run begins is no progress of the transfer.
        if (received == 0 && total == 0)
            return;
        Q_EMIT updateProgress(received, total);
        m_downloadProgress = total > 0 ? double(received) / double(total) : 0.0;
        m_downloadedBytes = received;
        m_downloadTotal = std::max<qint64>(total, 0);
        Q_EMIT updateProgressChanged();
    });
    connect(run, &Job::ended, this, [this, run](Job::Status outcome) {
        // A replaced job lives until the event loop deletes it; its late end must not change the
        // state of the new download.
        if (run != m_download)
            return;
        if (outcome == Job::Status::Succeeded)
            onInstallerReady(run->installerPath());
        else if (outcome == Job::Status::Failed)
            failUpdate(run->failureText());
    });
    run->start();
}

// The flag is set first because downloadAndInstall() clears it again when nothing can start, and
// so does failUpdate(). It therefore never outlives a failed attempt to trigger a later one.
void AutoUpdater::downloadAndInstallNow()
{
    m_installWhenReady = true;
    downloadAndInstall();
}

void AutoUpdater::onInstallerReady(const QString &path)
{
    logInfo(QStringLiteral("Update downloaded and verified: ") + path);
    // Path and state are set before the signals and before installAndRestart(), which does nothing
    // unless the state is "ready" and the path is known.
    m_installerPath = path;
    setState(QStringLiteral("ready"));
    Q_EMIT updateReady(path);
    if (m_installWhenReady) {
        // Cleared before the start, so the wish counts for one download only.
        m_installWhenReady = false;
        installAndRestart();
    }
}

// Returns before the installer runs: the hashing goes on in the background, and
// startCheckedInstaller() finishes the work or reports the failure.
void AutoUpdater::installAndRestart()
{
    if (m_state != QLatin1String("ready") || m_installerPath.isEmpty())
        return;
    const QString path = m_installerPath;
    // exists() follows links, so a link to nowhere looks missing. The second test lets it go on to
    // the digest check instead of being reported as not found.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        logError(QStringLiteral("Installer executable not found on disk: ") + path);
        failUpdate(tr("Installer file not found on disk"));
        return;
    }

    // Hashing takes a while; without this a second call in that time would start the installer
    // twice.
    if (m_launching)
        return;
    m_launching = true;
    // Checked again right before the start, through the open file (hashing
    // gigabytes must not block the window, so on a worker thread). The file
    // that passed is the one started, through its descriptor: whatever the
    // path names by then never runs.
    auto *watcher = new QFutureWatcher<int>(this);
    // Connected before setFuture(), so that even a future that ends at once is noticed.
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        m_launching = false;
        startCheckedInstaller(path, watcher->result());
    });
    // Path and digest are copied into the task, so the worker thread never reads members of this
    // object.
    watcher->setFuture(QtConcurrent::run([path, hash = m_fileHash] {
        QFile file(path);
        if (InstallerDownload::verify(file, hash) != InstallerDownload::Verdict::Match)
            return -1;
        // The duplicate keeps the checked file open after the local QFile closes its own
        // descriptor. Close-on-exec keeps it from leaking into other programs the launcher starts
        // meanwhile. A failed duplication gives -1, the same as a failed check.
        return ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    }));
}

// Takes over fd, which is -1 if the check failed, and closes it on every way out.
void AutoUpdater::startCheckedInstaller(const QString &path, int fd)
{
    QFile file;
    // The path must still name the very file that was hashed: one put in its place has another
    // identity, even if its content is equal.
    const bool intact =
        fd >= 0 &&
        file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle) &&
        identityOfPath(path).sameFileAs(identityOfOpenFile(file));
    // QFile owns the descriptor only after a successful open; otherwise it has to be closed by
    // hand.
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    // The QFile closes the descriptor as it goes out of scope.
    if (m_state != QLatin1String("ready"))
        return; // the update was dropped meanwhile
    if (!intact) {
        logError(QStringLiteral("Installer changed on disk since it was verified - refusing to "
                                "run ") +
                 path);
        file.close();
        QFile::remove(path);
        failUpdate(tr("The downloaded update changed since it was checked. It was deleted - "
                      "please try again."));
        return;
    }
    if (m_download)
        m_download->releaseHold();
    // The file must stay open until this call returns, because the start goes through its
    // descriptor; the path is passed along with it.
    const bool started = startDetachedFromFile(file.handle(), path, installerArguments());
    file.close();
    if (!started) {
        logError(QStringLiteral("Installer could not be started: ") + path);
        failUpdate(tr("Could not start the installer"));
        return;
    }
    logInfo(QStringLiteral("Installer started successfully \u2014 quitting launcher for update"));
    m_quit();
}

// Sets the state directly instead of through setState(), which stays silent when the state does
// not change: a second failure in a row must still announce its new text. The text is stored
// before the signals so that their receivers can read it.
void AutoUpdater::failUpdate(const QString &text)
{
    m_installWhenReady = false;
    logError(QStringLiteral("Launcher update failed: ") + text);
    m_lastError = text;
    m_state = QStringLiteral("error");
    Q_EMIT updateStatusChanged();
    Q_EMIT updateError(text);
}

// Emits only on a real change. Callers that change something else while the state stays the same,
// such as the check result, emit updateStatusChanged themselves.
void AutoUpdater::setState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_state == QLatin1String("idle"))
        m_lastError.clear();
    Q_EMIT updateStatusChanged();
}

void AutoUpdater::removeLeftoverInstallers()
{
    QDir folder(downloadFolder());
    if (!folder.exists())
        return;
    const QVersionNumber running = QVersionNumber::fromString(Config::instance().launcherVersion());
    // With 1.4.0 running, "RerideDudaRuvedidiSetup-1.3.2" and "quarns_update_1.4.0.exe" go, while
    // "RerideDudaRuvedidiSetup-1.5.0" stays, as it may still be installed.
    for (const QString &prefix : {kInstallerPrefix, QStringLiteral("quarns_update_")}) {
        for (const QString &name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
            QString rest = name.mid(prefix.size());
            if (rest.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                rest.chop(4);
            const QVersionNumber version = QVersionNumber::fromString(rest);
            // A name with no version after the prefix cannot be judged as old, so it is kept.
            if (version.isNull() || QVersionNumber::compare(version, running) > 0)
                continue;
            // The user's launcher in another login session may be fetching
            // it, or keep it to be started: a held one is not left over.
            switch (removeUnlessHeld(folder.filePath(name))) {
            case LeftoverRemoval::Removed:
                logInfo(QStringLiteral("Removed installer left over from an update: ") + name);
                break;
            case LeftoverRemoval::Held:
                logInfo(QStringLiteral("Installer kept, a launcher holds it: ") + name);
                break;
            // Unlike in downloadAndInstall(), a file that could not be tested for a holder is left
            // in place here.
            case LeftoverRemoval::Missing:
            case LeftoverRemoval::Failed:
                break;
            }
        }
    }
    // Only an empty folder goes; game downloads may still be in it.
    QDir().rmdir(folder.absolutePath());
}

int AutoUpdater::checkIntervalSeconds(const QVariant &setting)
{
    bool ok = false;
    const qint64 seconds = setting.toLongLong(&ok);
    if (!ok || seconds <= 0)
        return 3600;
    // Clamped before the cast: 5000000000 becomes 2147483647 instead of some wrapped number.
    return int(std::min<qint64>(seconds, INT_MAX));
}

// The first call wins: while the timer runs, later calls do not change its interval.
void AutoUpdater::startPeriodicChecks(int seconds)
{
    if (seconds <= 0 || m_checkTimer.isActive())
        return;
    // Multiplied in 64 bits, because 3000000 seconds are already 3000000000 ms, more than an int
    // holds; the clamp then makes that 2147483647 ms, almost 25 days. The usual 3600 seconds give
    // 3600000 ms.
    const qint64 interval = std::min<qint64>(qint64(seconds) * m_msPerSecond, INT_MAX);
    m_checkTimer.setInterval(int(interval));
    m_checkTimer.start();
    logInfo(QStringLiteral("Periodic update checks every %1s").arg(seconds));
}

bool AutoUpdater::isInstalledCopy() const
{
    return InstallRecord::namesFolder(QCoreApplication::applicationDirPath());
}

// Returns true once the repair program has been started; the launcher itself keeps running.
// Failures are only logged and returned, without updateError or a change of the update state.
bool AutoUpdater::startRepair()
{
    // The repair program would only say that it finds no installation.
    if (!isInstalledCopy()) {
        logWarning(QStringLiteral("Repair not started: this launcher is not an installed one (") +
                   QCoreApplication::applicationDirPath() + QLatin1Char(')'));
        return false;
    }
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/RerideDudaRuvedidiRepair");
    if (!QFileInfo(path).isFile()) {
        logError(QStringLiteral("Repair tool missing: ") + path);
        return false;
    }
    if (!startDetachedProcess(path, {})) {
        logError(QStringLiteral("Could not start repair tool: ") + path);
        return false;
    }
    logInfo(QStringLiteral("Repair tool started"));
    return true;
}
