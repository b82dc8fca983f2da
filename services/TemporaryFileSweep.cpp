/*
 * Collects the folders to look in, then removes leftover temporary files from them on a worker
 * thread and reports through the Job states. start() launches the walk, which shares only the stop
 * flag with the object while it runs; the result travels back as a queued call, so m_result and
 * the job state change on the object's own thread.
 */
#include "services/TemporaryFileSweep.h"

#include "core/Config.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/AutostartEntry.h"
#include "services/InstallSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QStandardPaths>
#include <QVariantMap>

namespace {

// Needs at least one digit after the prefix and nothing else: "game_12" passes, "game_" and
// "game_1a" do not.
bool isGameFolderName(const QString &name)
{
    static const QLatin1String prefix("game_");
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        if (!name.at(i).isDigit())
            return false;
    }
    return true;
}

} // namespace

TemporaryFileSweep::Plan TemporaryFileSweep::launcherPlan()
{
    Plan plan;
    const QString configFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!configFolder.isEmpty())
        plan.folders.append({configFolder, true});
    const QString configFileFolder = QFileInfo(Config::configFilePath()).absolutePath();
    // Compared in cleaned form, so a different spelling of the same path does not add the folder a
    // second time.
    if (QDir::cleanPath(configFileFolder) != QDir::cleanPath(configFolder))
        plan.folders.append({configFileFolder, false});
    plan.folders.append({QFileInfo(AutostartEntry::filePath()).absolutePath(), false});

    Config &config = Config::instance();
    plan.gamesRoot = config.installPath();
    const QVariantMap chosen = config.value(QStringLiteral("game_install_paths")).toMap();
    for (const QVariant &value : chosen) {
        const QString folder = value.toString().trimmed();
        // A hand-edited setting may name the home folder or the whole disk;
        // a game's folder never is one of those.
        if (!folder.isEmpty() && !isProtectedFolder(folder))
            plan.folders.append({folder, true});
    }
    return plan;
}

TemporaryFileSweep::Result TemporaryFileSweep::sweep(const Plan &plan, const std::atomic_bool *stop)
{
    QList<Folder> folders = plan.folders;
    if (!plan.gamesRoot.isEmpty()) {
        // Links are left out here, so a linked "game_<id>" entry does not lead the walk out of the
        // games root.
        const QFileInfoList entries =
            QDir(plan.gamesRoot)
                .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            if (isGameFolderName(entry.fileName()))
                folders.append({entry.absoluteFilePath(), true});
        }
    }

    Result result;
    // A game folder chosen inside the games root is named twice.
    QSet<QString> seen;
    for (const Folder &folder : std::as_const(folders)) {
        if (stop && stop->load())
            break;
        // The canonical path is empty for a folder that does not exist, which is skipped, and
        // equal for two paths that lead to one folder. The first naming decides whether subfolders
        // are walked, and the plan's folders come before those found in the games root.
        const QString canonical = QFileInfo(folder.path).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const TemporarySweep swept =
            removeAbandonedWriteTemporaries(canonical, folder.recursive, stop);
        result.removed += swept.removed;
        result.bytes += swept.bytes;
        result.failed += swept.failed;
        if (swept.removed > 0)
            logInfo(
                QStringLiteral("Removed %1 temporary files (%2 bytes) of interrupted writes in %3")
                    .arg(swept.removed)
                    .arg(swept.bytes)
                    .arg(canonical));
        if (swept.failed > 0)
            logWarning(
                QStringLiteral("Could not remove %1 temporary files of interrupted writes in %2")
                    .arg(swept.failed)
                    .arg(canonical));
    }
    return result;
}

TemporaryFileSweep::TemporaryFileSweep(QObject *parent)
    : Job(parent)
{
}

TemporaryFileSweep::~TemporaryFileSweep()
{
    // The flag has to be set before the join, or the destructor would wait for the whole walk.
    m_stop = true;
    join();
}

void TemporaryFileSweep::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool TemporaryFileSweep::start(const Plan &plan)
{
    if (!begin())
        return false;
    // Assigning to a std::thread that is still joinable terminates the program. The stop flag is
    // cleared only after the join, so an earlier walk cannot miss its stop.
    join();
    m_stop = false;
    m_result = {};
    // The plan is captured by value because the caller's copy may be gone while the thread runs.
    m_thread = std::thread([this, plan] {
        const Result result = sweep(plan, &m_stop);
        // Delivered only while this object lives; the destructor waits for
        // the thread, so the walk never outlives it.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // Posting this call is the thread's last step, so the join here waits only for its
                // exit.
                join();
                m_result = result;
                // A cancel that arrives after the walk finished but before this call still ends
                // the job as cancelled; the counts reached so far are kept either way.
                if (m_stop)
                    markCancelled();
                else
                    succeed();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TemporaryFileSweep::cancel()
{
    // Only raises the flag; the job ends later, when the walk has noticed it and its queued call
    // runs.
    m_stop = true;
}
