#include "core/Config.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileIdentity.h"
#include "platform/FileLock.h"
#include "platform/FileLockQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

// The settings file: read, followed while another launcher of the user
// writes it, and saved under its lock on a thread of its own.

namespace {

// The user file as it is now: its bytes and what identifies them; nothing
// when it cannot be read (a missing file).
struct FileNow {
    bool read = false;
    QByteArray bytes;
    FileIdentity identity;
};

FileNow readFileNow(const QString &path)
{
    FileNow now;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return now;
    now.identity = identityOfOpenFile(file);
    now.bytes = file.readAll();
    now.read = file.error() == QFileDevice::NoError;
    return now;
}

// The settings object of a file's bytes; false when they do not parse (a
// document whose top level is not an object gives an empty object).
bool parseSettings(const QByteArray &bytes, QJsonObject *settings, QString *error = nullptr)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return false;
    }
    *settings = doc.object();
    return true;
}

} // namespace

bool Config::load(const QString &defaultsPath)
{
    // What was changed in the settings read before goes to their file
    // first, also a change whose save is still to be queued.
    if ((m_saves || !m_changes.isEmpty()) && !finishSaving(FileLockQueue::kFinishMs) &&
        hasUnsavedChanges())
        logWarning(QStringLiteral("The configuration read before could not be saved in time"));
    m_saves.reset();
    ++m_generation;
    m_saveRequested = false;
    m_readBackCount = 0;
    m_configPath = configFilePath();
    m_apiUrlOverride = qEnvironmentVariable("QUARNS_API_URL").trimmed();
    m_wsUrlOverride = qEnvironmentVariable("QUARNS_WS_URL").trimmed();
    m_changelogUrlOverride = qEnvironmentVariable("QUARNS_CHANGELOG_URL").trimmed();

    const bool userFile = QFileInfo::exists(m_configPath);
    const QString source = userFile ? m_configPath : defaultsPath;
    const FileNow file = readFileNow(source);
    m_seenFile = userFile ? file.identity : FileIdentity();
    QString parseError;
    if (!file.read) {
        logWarning(QStringLiteral("Config file not found: ") + source +
                   QStringLiteral(", using defaults"));
        m_settings = defaults();
    } else if (!parseSettings(file.bytes, &m_settings, &parseError)) {
        logError(QStringLiteral("Config parse error in ") + source + QStringLiteral(": ") +
                 parseError + QStringLiteral(" - falling back to defaults"));
        m_settings = defaults();
        if (userFile)
            keepBrokenCopy(source, file.bytes);
    } else {
        logInfo(QStringLiteral("Configuration loaded from ") + source);
    }

    if (!m_apiUrlOverride.isEmpty())
        logInfo(QStringLiteral("QUARNS_API_URL override active: ") + m_apiUrlOverride);
    if (!m_wsUrlOverride.isEmpty())
        logInfo(QStringLiteral("QUARNS_WS_URL override active: ") + m_wsUrlOverride);
    if (!m_changelogUrlOverride.isEmpty())
        logInfo(QStringLiteral("QUARNS_CHANGELOG_URL override active: ") + m_changelogUrlOverride);
    // What is in memory now is what the file holds.
    m_changes.clear();
    m_saveWaiting = false;
    m_lockNoticed = false;
    const bool wasFailing = m_saveError.isSet();
    m_saveError = {};
    watchFile();
    // What is changed in the last moments goes to disk before the end.
    if (QCoreApplication::instance() && m_quitHook != QCoreApplication::instance()) {
        m_quitHook = QCoreApplication::instance();
        connect(m_quitHook, &QCoreApplication::aboutToQuit, this, [this] {
            if (!finishSaving(FileLockQueue::kFinishMs) && hasUnsavedChanges())
                logWarning(QStringLiteral("Settings changed last could not be saved before the "
                                          "end"));
        });
    }
    Q_EMIT configChanged();
    if (wasFailing)
        Q_EMIT saveStateChanged();
    return true;
}

// A file that does not parse is replaced by the defaults at the next change.
// Keep what the user had beside it, so nothing is lost without a trace.
void Config::keepBrokenCopy(const QString &source, const QByteArray &bytes)
{
    const QString copy = source + QStringLiteral(".broken");
    QFile kept(copy);
    if (kept.open(QIODevice::ReadOnly) && kept.size() == bytes.size() && kept.readAll() == bytes)
        return;
    kept.close();
    FileWriteError error;
    if (writeFileAtomically(copy, bytes, &error))
        logWarning(QStringLiteral("The unreadable configuration was kept as ") + copy);
    else
        logWarning(QStringLiteral("Could not keep a copy of the unreadable configuration: ") +
                   describeWriteFailure(copy, error));
}

QString Config::lockPath(const QString &configPath)
{
    return configPath + QStringLiteral(".lock");
}

void Config::watchFile()
{
    if (!QCoreApplication::instance() || m_configPath.isEmpty())
        return;
    if (!m_watcher) {
        // A child of the application object: it goes while the event loop's
        // machinery still stands, before this single instance does.
        m_watcher = new QFileSystemWatcher(QCoreApplication::instance());
        const auto changed = [this] {
            // The steps of one write come as one change; the file replaced
            // whole is a new file to watch.
            watchFile();
            if (m_followPending)
                return;
            m_followPending = true;
            QTimer::singleShot(kFollowDelayMs, m_watcher, [this] {
                m_followPending = false;
                followFile();
            });
        };
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    }
    // The file, and its folder, which tells of a file replaced whole (as
    // every save does) or made where there was none; before the folder
    // exists, the nearest folder above it.
    QString folder = QFileInfo(m_configPath).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    QStringList paths{folder};
    if (QFileInfo(m_configPath).isFile())
        paths.append(m_configPath);
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString &path : watched) {
        if (!paths.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString &path : std::as_const(paths)) {
        if (!watched.contains(path))
            m_watcher->addPath(path);
    }
}

void Config::followFile()
{
    if (m_configPath.isEmpty())
        return;
    const FileNow file = readFileNow(m_configPath);
    // A file that is gone, or one this launcher wrote or read last, brings
    // nothing new; one that does not parse (written in place by someone,
    // half-way) is left to the next change.
    if (!file.read || file.identity.sameFileAs(m_seenFile))
        return;
    QJsonObject onDisk;
    if (!parseSettings(file.bytes, &onDisk))
        return;
    m_seenFile = file.identity;
    const QJsonObject now = m_changes.appliedTo(onDisk, m_settings);
    if (now == m_settings)
        return;
    m_settings = now;
    logInfo(QStringLiteral("Configuration changed on disk (another launcher of the user) - read "
                           "in"));
    Q_EMIT configChanged();
}

struct Config::SaveInput {
    QString path;
    QJsonObject settings;
    SettingsChanges changes;
    quint64 changeCount = 0;
    quint64 generation = 0;
};

struct Config::SaveOutcome {
    quint64 changeCount = 0;
    quint64 generation = 0;
    bool written = false;
    FileWriteError failure;
    // The file as read back after the write.
    bool readBack = false;
    QJsonObject file;
    FileIdentity identity;
    bool lockFolder = false;
    QString lockPath;
};

namespace {

std::function<void()> &beforeReplaceHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void Config::setBeforeReplaceHook(std::function<void()> hook)
{
    beforeReplaceHook() = std::move(hook);
}

Config::SaveInput Config::saveInput() const
{
    return {m_configPath, m_settings, m_changes, m_changeCount, m_generation};
}

FileLockQueue &Config::saves()
{
    if (!m_saves)
        m_saves = std::make_unique<FileLockQueue>(lockPath(m_configPath));
    return *m_saves;
}

Config::SaveOutcome Config::writeMerged(const SaveInput &input, FileLock &lock)
{
    SaveOutcome outcome;
    outcome.changeCount = input.changeCount;
    outcome.generation = input.generation;
    outcome.lockFolder = lock.locksFolder();
    outcome.lockPath = lock.path();
    // What the file holds now, with this launcher's changes on top. A file
    // that is missing, or does not parse, has nothing to keep but a copy:
    // the settings in memory go.
    const FileNow file = readFileNow(input.path);
    QJsonObject base;
    if (!file.read || !parseSettings(file.bytes, &base)) {
        if (file.read)
            keepBrokenCopy(input.path, file.bytes);
        base = input.settings;
    }
    const QJsonObject merged = input.changes.appliedTo(base, input.settings);
    AtomicWriteOptions options;
    options.beforeReplace = beforeReplaceHook();
    outcome.written =
        writeFileAtomically(input.path, QJsonDocument(merged).toJson(QJsonDocument::Indented),
                            &outcome.failure, options);
    if (!outcome.written)
        return outcome;
    // What stands is what the file holds, read back while the lock still
    // keeps other writers out.
    const FileNow back = readFileNow(input.path);
    outcome.readBack = back.read && parseSettings(back.bytes, &outcome.file);
    outcome.identity = back.identity;
    return outcome;
}

bool Config::save(FileWriteError *error)
{
    if (error)
        *error = {};
    const QString folder = QFileInfo(m_configPath).absolutePath();
    if (!folder.isEmpty())
        makeOwnerOnlyPath(folder);
    // Another launcher reads, merges and writes the same file: one at a
    // time. One that holds the lock now delays this save; the save goes on
    // a thread of its own and waits there.
    const SaveInput input = saveInput();
    SaveOutcome outcome;
    if (!saves().runNow([&](FileLock &lock) { outcome = writeMerged(input, lock); })) {
        requestSave();
        return false;
    }
    applySave(outcome);
    if (!outcome.written && error)
        *error = outcome.failure;
    return outcome.written;
}

void Config::requestSave()
{
    if (m_saveRequested || m_configPath.isEmpty())
        return;
    m_saveRequested = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        // A request of what was loaded before is not this one's.
        if (generation != m_generation)
            return;
        m_saveRequested = false;
        if (m_changes.isEmpty())
            return;
        const QString folder = QFileInfo(m_configPath).absolutePath();
        if (!folder.isEmpty())
            makeOwnerOnlyPath(folder);
        const QPointer<Config> self(this);
        saves().post([self, input = saveInput()](FileLock &lock) {
            const SaveOutcome outcome = writeMerged(input, lock);
            QMetaObject::invokeMethod(
                self,
                [self, outcome] {
                    if (self)
                        self->applySave(outcome);
                },
                Qt::QueuedConnection);
        });
        // Said only when the wait is longer than a moment.
        if (!m_waitWatch) {
            m_waitWatch = new QTimer(this);
            m_waitWatch->setInterval(kWaitNoticeMs);
            connect(m_waitWatch, &QTimer::timeout, this, [this] {
                const bool busy = m_saves && m_saves->isBusy();
                setSaveWaiting(busy && m_saves->isWaiting());
                if (!busy)
                    m_waitWatch->stop();
            });
        }
        m_waitWatch->start();
    });
}

void Config::setSaveWaiting(bool waiting)
{
    if (waiting == m_saveWaiting)
        return;
    m_saveWaiting = waiting;
    if (waiting)
        logInfo(QStringLiteral("The configuration is held by another launcher - the save waits "
                               "for it"));
    Q_EMIT saveStateChanged();
}

void Config::applySave(const SaveOutcome &outcome)
{
    if (outcome.generation != m_generation)
        return;
    if (outcome.lockFolder && !m_lockNoticed) {
        m_lockNoticed = true;
        logWarning(QStringLiteral("The lock file %1 cannot be used (something else is in its "
                                  "place) - the launchers take the lock of its folder instead")
                       .arg(outcome.lockPath));
    }
    const bool wasWaiting = m_saveWaiting;
    m_saveWaiting = false;
    if (!outcome.written) {
        logError(QStringLiteral("Cannot write config file: ") + m_configPath +
                 QStringLiteral(" (") + outcome.failure.reason + QLatin1Char(')'));
        m_saveError = outcome.failure;
        Q_EMIT saveStateChanged();
        return;
    }
    const bool wasFailing = m_saveError.isSet();
    m_saveError = {};
    logInfo(QStringLiteral("Configuration saved"));
    // A save done at once on this thread can overtake one queued on the
    // worker: the file the earlier one read back is older than what stands.
    if (outcome.readBack && outcome.changeCount >= m_readBackCount) {
        m_readBackCount = outcome.changeCount;
        m_seenFile = outcome.identity;
        // A change stays this launcher's until the file holds it.
        m_changes.dropStanding(outcome.file, m_settings, outcome.changeCount);
        const QJsonObject now = m_changes.appliedTo(outcome.file, m_settings);
        const bool readIn = now != m_settings;
        m_settings = now;
        if (readIn)
            Q_EMIT configChanged();
    }
    watchFile();
    if (wasFailing || wasWaiting)
        Q_EMIT saveStateChanged();
    Q_EMIT saved();
    if (m_changes.isEmpty()) {
        m_unstoodSaves = 0;
        return;
    }
    // Changed again meanwhile, or not in the file read back: saved again,
    // but not without end for a change the file never holds.
    if (outcome.changeCount != m_changeCount) {
        m_unstoodSaves = 0;
        requestSave();
    } else if (++m_unstoodSaves < 3) {
        logWarning(QStringLiteral("The saved configuration does not hold every change - saved "
                                  "again"));
        requestSave();
    }
}

bool Config::finishSaving(int timeoutMs)
{
    if (!m_saves && m_changes.isEmpty())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    // What waits for the lock goes first; then what is left, in turn.
    if (m_saves && !m_saves->finish(int(std::max<qint64>(0, deadline.remainingTime()))))
        return false;
    if (m_changes.isEmpty() || m_configPath.isEmpty())
        return true;
    const QString folder = QFileInfo(m_configPath).absolutePath();
    if (!folder.isEmpty())
        makeOwnerOnlyPath(folder);
    // Outlives a wait that ends first.
    const auto outcome = std::make_shared<SaveOutcome>();
    saves().post(
        [outcome, input = saveInput()](FileLock &lock) { *outcome = writeMerged(input, lock); });
    if (!m_saves->finish(int(std::max<qint64>(0, deadline.remainingTime()))))
        return false;
    applySave(*outcome);
    return outcome->written;
}

QString Config::saveError() const
{
    if (!m_saveError.isSet())
        return {};
    // A full disk in the user's own words; anything else with the file, so
    // the user can see to it, and in the launcher's words too (the system's
    // text is in the log).
    if (m_saveError.isDiskFull())
        return tr("the disk is full");
    return m_configPath + QStringLiteral(": ") + systemErrorText(m_saveError.code);
}
