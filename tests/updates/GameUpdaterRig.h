#pragma once

#include "DevServerFixture.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "updates/DownloadManager.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

// Takes every thread of a pool until let go, so the work queued there
// behind it (digests' ends, moves into place, the marker) waits.
class PoolHold {
public:
    explicit PoolHold(QThreadPool *pool)
        : m_pool(pool)
    {
    }
    ~PoolHold() { release(); }
    void take()
    {
        for (; m_held < m_pool->maxThreadCount(); ++m_held)
            m_pool->start([gate = m_gate] { gate->acquire(); });
    }
    void release()
    {
        m_gate->release(m_held);
        m_held = 0;
    }
    bool taken() const { return m_held > 0; }

private:
    QThreadPool *m_pool;
    // Shared with the held threads, which may wake after the hold is gone.
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_held = 0;
};

// A game file's bytes: the same for a path and size every time, different
// from one path to the next.
inline QByteArray bytesFor(const QString &path, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    const uint seed = qHash(path);
    for (int i = 0; i < size; ++i)
        out[i] = char((uint(i) * 131u + seed) >> 3);
    return out;
}

// A game's files by path and size, in manifest order.
using HostedFiles = QList<QPair<QString, int>>;

// A signed-in user on a fresh devserver that hosts the games' files, a
// temporary games folder, and the updater under test, whose signals become
// lines of `events` ("installComplete:7", "error:7:<message>", …).
struct GameUpdaterRig {
    std::unique_ptr<DevServerFixture> dev;
    FilesArea *files = nullptr;
    std::unique_ptr<QTemporaryDir> gamesRoot;
    std::unique_ptr<GameUpdater> updater;
    QStringList events;

    QString installDir(int gameId) const
    {
        return gamesRoot->filePath(QStringLiteral("game_%1").arg(gameId));
    }

    // The server and the games' folders, with no download left from before.
    bool startServer(const QList<int> &gameIds)
    {
        dev = std::make_unique<DevServerFixture>();
        if (!dev->isRunning())
            return false;
        dev->signInNewUser();
        files = dev->server().area<FilesArea>();
        gamesRoot = std::make_unique<QTemporaryDir>();
        for (int id : gameIds)
            Config::instance().setGameInstallDir(id, installDir(id));
        QDir(DownloadManager::defaultDownloadFolder()).removeRecursively();
        return true;
    }
    void startUpdater(QObject *context)
    {
        updater = std::make_unique<GameUpdater>();
        events.clear();
        GameUpdater *u = updater.get();
        QObject::connect(
            u, &GameUpdater::updateAvailable, context, [this](int id, QString v, qlonglong size) {
                events << QStringLiteral("updateAvailable:%1:%2:%3").arg(id).arg(v).arg(size);
            });
        QObject::connect(u, &GameUpdater::noUpdateAvailable, context, [this](int id) {
            events << QStringLiteral("noUpdateAvailable:%1").arg(id);
        });
        QObject::connect(u, &GameUpdater::downloadComplete, context, [this](int id, QString dir) {
            events << QStringLiteral("downloadComplete:%1:%2").arg(id).arg(dir);
        });
        QObject::connect(u, &GameUpdater::installProgress, context, [this](int id, int percent) {
            events << QStringLiteral("installProgress:%1:%2").arg(id).arg(percent);
        });
        QObject::connect(u, &GameUpdater::installComplete, context, [this](int id) {
            events << QStringLiteral("installComplete:%1").arg(id);
        });
        QObject::connect(u, &GameUpdater::error, context, [this](int id, QString message) {
            events << QStringLiteral("error:%1:%2").arg(id).arg(message);
        });
    }
    void stop()
    {
        updater.reset();
        gamesRoot.reset();
        dev.reset();
    }

    // Five files of a game, of sizes that take a few reads each.
    static HostedFiles fiveFiles()
    {
        return {{"Game.exe", 30000},
                {"data/base.pak", 250000},
                {"data/maps/Harbour Town.map", 120000},
                {"data/sounds.pak", 90000},
                {"readme.txt", 500}};
    }

    // How often the game's file was asked for.
    int fileRequests(int gameId, const QString &path) const
    {
        return int(dev->server()
                       .requestsTo("GET", QStringLiteral("/files/games/%1/").arg(gameId) + path)
                       .size());
    }

    // Hosts the files of a game and publishes a manifest listing them in
    // the given order.
    QJsonObject host(int gameId, const QString &version, const HostedFiles &list)
    {
        QStringList paths;
        for (const auto &[path, size] : list) {
            files->addFile(QStringLiteral("games/%1/").arg(gameId) + path, bytesFor(path, size));
            paths.append(path);
        }
        const QJsonObject manifest = files->manifestForHostedGame(gameId, version, paths);
        files->setGameManifest(gameId, manifest);
        return manifest;
    }

    // Waits until an event starting with prefix came.
    bool waitFor(const QString &prefix, int timeoutMs = 20000)
    {
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const QString &e : std::as_const(events)) {
                    if (e.startsWith(prefix))
                        return true;
                }
                return false;
            },
            timeoutMs);
        if (!seen)
            qWarning() << "Waited in vain for" << prefix << "- events:" << events;
        return seen;
    }

    // Check, download and install with an empty current version.
    void install(int gameId)
    {
        updater->checkForUpdate(gameId, QString());
        QVERIFY(waitFor(QStringLiteral("updateAvailable:%1").arg(gameId)));
        updater->downloadUpdate(gameId);
        QVERIFY(waitFor(QStringLiteral("downloadComplete:%1").arg(gameId)));
        updater->installGame(gameId);
        QVERIFY(waitFor(QStringLiteral("installComplete:%1").arg(gameId)));
        events.clear();
    }

    // The paths of a list of hosted files.
    static QStringList pathsOf(const HostedFiles &list)
    {
        QStringList paths;
        for (const auto &[path, size] : list)
            paths << path;
        return paths;
    }

    // What a folder holds, hidden names too.
    static QStringList entriesOf(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

    // The next request for the game's file waits until releaseFile().
    void holdFile(int gameId, const QString &path)
    {
        DevOverride held;
        held.hold = true;
        held.times = 1;
        dev->server().setOverride("GET", QStringLiteral("/files/games/%1/").arg(gameId) + path,
                                  held);
    }
    bool waitFileHeld(int gameId, const QString &path)
    {
        return QTest::qWaitFor(
            [&] {
                return dev->server().heldCount(
                           "GET", QStringLiteral("/files/games/%1/").arg(gameId) + path) == 1;
            },
            20000);
    }
    bool releaseFile(int gameId, const QString &path)
    {
        return dev->server().releaseHeld(
                   "GET", QStringLiteral("/files/games/%1/").arg(gameId) + path) == 1;
    }

    // Requests for game files the server read so far.
    int allFileRequests() const
    {
        int n = 0;
        for (const DevRequest &r : dev->server().requests())
            n += r.path.startsWith("/files/") ? 1 : 0;
        return n;
    }
};
