#include "services/GameLocksWatch.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The game of a lock file named "game_<id>.lock"; 0 for any other name.
int gameOfLockFile(const QString &name)
{
    static const QLatin1String prefix("game_");
    static const QLatin1String suffix(".lock");
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return 0;
    bool ok = false;
    const int id = QStringView(name)
                       .mid(prefix.size(), name.size() - prefix.size() - suffix.size())
                       .toInt(&ok);
    return ok && id > 0 ? id : 0;
}

} // namespace

GameLocksWatch::GameLocksWatch(QObject *parent)
    : QObject(parent)
    , m_folder(QFileInfo(GameFolder::lockPath(1)).absolutePath())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &GameLocksWatch::readMarked);
    m_recheck.setInterval(kRecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, [this] {
        for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
            m_marked.insert(it.key());
        readMarked();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { watchFolder(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &GameLocksWatch::onFileChanged);
    watchFolder();
    // Another launcher may work on a game already.
    m_settle.stop();
    readMarked();
}

QString GameLocksWatch::activityName(GameFolder::Activity activity)
{
    switch (activity) {
    case GameFolder::Activity::Install:
        return QStringLiteral("install");
    case GameFolder::Activity::Update:
        return QStringLiteral("update");
    case GameFolder::Activity::Verify:
        return QStringLiteral("verify");
    case GameFolder::Activity::Uninstall:
        return QStringLiteral("uninstall");
    case GameFolder::Activity::RemoveFiles:
        return QStringLiteral("removeFiles");
    case GameFolder::Activity::Start:
        return QStringLiteral("start");
    case GameFolder::Activity::Other:
        return QStringLiteral("other");
    case GameFolder::Activity::None:
        break;
    }
    return {};
}

void GameLocksWatch::watchFolder()
{
    const auto watchOnly = [this](const QString &folder) {
        const QStringList folders = m_watcher.directories();
        if (folders == QStringList{folder})
            return;
        if (!folders.isEmpty())
            m_watcher.removePaths(folders);
        m_watcher.addPath(folder);
    };
    const auto nearest = [this] {
        QString folder = m_folder;
        while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
            folder = QFileInfo(folder).absolutePath();
        return folder;
    };
    // The first lock of any launcher makes the folder (with the folders
    // above it, one after the other); until then the nearest folder above it
    // tells when it comes. Looked at again once watched, so a folder made
    // meanwhile below the one watched is not missed.
    for (QString above = nearest(); above != m_folder; above = nearest()) {
        watchOnly(above);
        if (nearest() == above)
            return;
    }
    watchOnly(m_folder);
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("game_*.lock")},
                                 QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    QStringList added;
    for (const QString &name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        const int gameId = gameOfLockFile(name);
        if (gameId == 0 || m_files.contains(path))
            continue;
        m_files.insert(path, gameId);
        added.append(path);
        m_marked.insert(gameId);
        m_noticed.insert(gameId);
    }
    // Watched before they are read: a note written in between is not
    // missed.
    if (!added.isEmpty())
        m_watcher.addPaths(added);
    if (!m_marked.isEmpty() && !m_settle.isActive())
        m_settle.start();
}

void GameLocksWatch::onFileChanged(const QString &path)
{
    const int gameId = m_files.value(path);
    if (gameId == 0)
        return;
    // A lock file taken away is watched no more; a new one comes through
    // the folder.
    if (!QFileInfo::exists(path))
        m_files.remove(path);
    m_marked.insert(gameId);
    m_noticed.insert(gameId);
    if (!m_settle.isActive())
        m_settle.start();
}

void GameLocksWatch::readMarked()
{
    bool changedAny = false;
    for (int gameId : std::as_const(m_marked)) {
        const GameFolder::Holder holder = GameFolder::holder(gameId);
        const GameFolder::Activity now =
            holder.otherLauncher ? holder.activity : GameFolder::Activity::None;
        if (now == m_held.value(gameId, GameFolder::Activity::None))
            continue;
        if (now == GameFolder::Activity::None)
            m_held.remove(gameId);
        else
            m_held.insert(gameId, now);
        changedAny = true;
    }
    m_marked.clear();
    QList<int> touchedGames(m_noticed.cbegin(), m_noticed.cend());
    m_noticed.clear();
    std::sort(touchedGames.begin(), touchedGames.end());
    if (m_held.isEmpty())
        m_recheck.stop();
    else if (!m_recheck.isActive())
        m_recheck.start();
    if (changedAny)
        Q_EMIT changed();
    if (!touchedGames.isEmpty())
        Q_EMIT touched(touchedGames);
}
