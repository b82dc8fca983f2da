#pragma once

#include "ThreadUsage.h"
#include "UpdatesBenchFigures.h"
#include "UpdatesBenchServers.h"

#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "services/GamesService.h"
#include "updates/DownloadLane.h"
#include "updates/DownloadManager.h"
#include "updates/GameFileChain.h"
#include "updates/GameInstallJob.h"
#include "updates/GameUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace UpdatesBench {

// Whole installs of a game against the download of its bytes alone: each
// round installs it afresh through GameUpdater::install (manifest, check,
// download, digest, placement, marker, the folder in the settings and the
// server's record), and beside it downloads the same files with the
// download manager alone (no digest, no placement), with curl (one process,
// its connection reused, -o per file), with curl followed by sha256sum, and
// hashes them with openssl dgst (the digest alone, which one file cannot
// spread over cores).
class InstallBench {
public:
    InstallBench(QTemporaryDir &scratch, ServerThread &api, const Server &server,
                 GameUpdater &updater, int repeats)
        : m_scratch(scratch)
        , m_api(api)
        , m_server(server)
        , m_updater(updater)
        , m_repeats(repeats)
    {
        m_updater.setGamesService(&m_games);
    }
    ~InstallBench() { m_updater.setGamesService(nullptr); }

    void run(int gameId, const QString &what, int count, qint64 size)
    {
        const QString hosted = QStringLiteral("hosted_%1").arg(gameId);
        QStringList relative;
        const QJsonArray entries =
            writeGameFiles(m_scratch.filePath(hosted), count, size, quint64(gameId) * 1000,
                           &relative, /*relativePaths=*/true);
        QStringList urls;
        QString base;
        for (const QString &path : std::as_const(relative))
            urls.append(m_server.url(hosted + QLatin1Char('/') + path));
        base = urls.first().left(urls.first().size() - relative.first().size());
        m_api.run([&](DevServer &server) {
            server.area<GamesArea>()->addGame(
                QJsonObject{{"id", gameId}, {"title", QStringLiteral("Game %1").arg(gameId)}});
            server.area<FilesArea>()->setGameManifest(
                gameId, QJsonObject{{"version", "1.0"}, {"base_url", base}, {"files", entries}});
        });
        const qint64 total = size * count;
        const QString installDir = m_scratch.filePath(QStringLiteral("installed_%1").arg(gameId));
        const QString oursDir = m_scratch.filePath(QStringLiteral("fetched_%1").arg(gameId));
        const QString curlDir = m_scratch.filePath(QStringLiteral("curled_%1").arg(gameId));
        QDir().mkpath(curlDir);

        // curl's own list: one process, one connection, -o per file.
        const QString curlList = m_scratch.filePath(QStringLiteral("curl_%1.conf").arg(gameId));
        QStringList curled;
        {
            QFile list(curlList);
            if (!list.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(curlList));
            for (qsizetype i = 0; i < urls.size(); ++i) {
                const QString out = curlDir + QStringLiteral("/f%1.bin").arg(i);
                curled.append(out);
                list.write(
                    QStringLiteral("url = \"%1\"\noutput = \"%2\"\n").arg(urls[i], out).toUtf8());
            }
        }
        const QStringList curlArguments{"-s", "-f", "--config", curlList};
        const auto clearCurl = [&] {
            QDir(curlDir).removeRecursively();
            QDir().mkpath(curlDir);
        };
        const QStringList hostedPaths = [&] {
            QStringList paths;
            for (const QString &path : std::as_const(relative))
                paths.append(m_scratch.filePath(hosted + QLatin1Char('/') + path));
            return paths;
        }();
        // The hosted files are in the page cache for every runner alike, and
        // on the disk: the server's files are no write-back an install must
        // wait for.
        timeCommand("cat", hostedPaths);
        timeCommand("sync", hostedPaths);
        for (QList<double> &rounds : m_guiCpuMs)
            rounds.clear();

        const QList<QList<double>> times = alternate(
            m_repeats,
            {[&] { return installOnce(gameId, installDir, total); },
             [&] { return downloadAlone(urls, oursDir, total, true); },
             [&] {
                 const double s = timeCommand("curl", curlArguments);
                 clearCurl();
                 return s;
             },
             [&] {
                 const double fetch = timeCommand("curl", curlArguments);
                 const double digest = fetch < 0 ? -1 : timeCommand("sha256sum", curled);
                 clearCurl();
                 return digest < 0 ? -1 : fetch + digest;
             },
             [&] {
                 return timeCommand("openssl", QStringList{"dgst", "-sha256"} + hostedPaths);
             },
             [&] { return downloadAlone(urls, oursDir, total, false); }});
        line(what + ", " + m_server.name, rate(total, times[0]),
             "our download alone " + rate(total, times[1]), ratio(times[0], times[1]),
             "target >= 0.90");
        line("", "", "curl -o " + rate(total, times[2]), ratio(times[0], times[2]), "");
        line("", "", "curl -o, then sha256sum " + rate(total, times[3]), ratio(times[0], times[3]),
             "target > 1.00");
        line("", "", "openssl dgst, one core " + rate(total, times[4]), ratio(times[0], times[4]),
             count == 1 ? "target >= 0.95 (the digest alone)" : "the digest alone");
        // The download alone against curl, in the same rounds.
        line(what + ", our download alone", rate(total, times[1]),
             "curl -o " + rate(total, times[2]), ratio(times[1], times[2]), "target >= 1.00");
        line("", "without a lane " + rate(total, times[5]), "curl -o " + rate(total, times[2]),
             ratio(times[5], times[2]), "each file started once the last is complete");
        // What each file costs the GUI thread: the install's work beside the
        // download's alone (the CPU time of the thread over the run).
        const auto perFile = [count](const QList<double> &ms) {
            QList<double> us;
            for (double m : ms)
                us.append(m * 1000 / count);
            return us;
        };
        const QList<double> installUs = perFile(m_guiCpuMs[0]);
        const QList<double> aloneUs = perFile(m_guiCpuMs[1]);
        line(what + ", GUI thread per file", figureText(Figure::of(installUs), 0, " us"),
             "our download alone " + figureText(Figure::of(aloneUs), 0, " us"),
             ratio(installUs, aloneUs), "CPU time");
        QDir(installDir).removeRecursively();
        QDir(m_scratch.filePath(hosted)).removeRecursively();
    }

private:
    // One fresh install to the server's record of it; -1 when it failed.
    double installOnce(int gameId, const QString &installDir, qint64 total)
    {
        QDir(installDir).removeRecursively();
        QSignalSpy recorded(&m_games, &GamesService::installStatusUpdated);
        QSignalSpy refused(&m_games, &GamesService::installStatusUpdateFailed);
        QElapsedTimer clock;
        clock.start();
        const ThreadUsage before = ThreadUsage::now();
        GameInstallJob *job = m_updater.install(gameId, installDir, QString());
        if (!job) {
            out() << "install did not start: " << m_updater.startRefusal(gameId) << Qt::endl;
            return -1;
        }
        QString failure;
        bool installed = false;
        QObject listening;
        QObject::connect(job, &GameInstallJob::installed, &listening, [&] { installed = true; });
        QObject::connect(job, &GameInstallJob::failed, &listening,
                         [&](const QString &message) { failure = message; });
        while (failure.isEmpty() && refused.isEmpty() && (!installed || recorded.isEmpty()))
            handleEvents();
        const double seconds = clock.nsecsElapsed() / 1e9;
        m_guiCpuMs[0].append(ThreadUsage::now().since(before, 0).cpuMs);
        if (!failure.isEmpty() || !refused.isEmpty()) {
            out() << "install failed: "
                  << (failure.isEmpty() ? refused.first().at(1).toString() : failure) << Qt::endl;
            return -1;
        }
        qint64 size = 0;
        QDirIterator it(installDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            size += it.fileInfo().size();
        }
        // The marker is the one file beside the game's.
        if (size < total) {
            out() << "install incomplete" << Qt::endl;
            return -1;
        }
        return seconds;
    }

    // The same files fetched one after another by download managers, as an
    // install fetches them: on one lane, the next transfers given while one
    // runs (GameFileChain::kTransfersAhead). Without the lane: each manager
    // started once the last one is complete.
    double downloadAlone(const QStringList &urls, const QString &folder, qint64 total, bool lane)
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const ThreadUsage before = ThreadUsage::now();
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<DownloadLane> shared =
            lane ? std::make_shared<DownloadLane>() : nullptr;
        const int ahead = lane ? GameFileChain::kTransfersAhead : 1;
        std::deque<std::unique_ptr<DownloadManager>> running;
        qint64 size = 0;
        bool failed = false;
        qsizetype next = 0;
        while (!failed && (next < urls.size() || !running.empty())) {
            while (next < urls.size() && qsizetype(running.size()) < ahead) {
                auto download = std::make_unique<DownloadManager>();
                download->setLane(shared);
                QObject::connect(download.get(), &DownloadManager::downloadError,
                                 [&failed] { failed = true; });
                download->startDownload(urls[next], QStringLiteral("f%1.bin").arg(next), folder);
                ++next;
                running.push_back(std::move(download));
            }
            // The first one's end lets the next one be given.
            if (running.front()->state() == DownloadManager::State::Idle) {
                size += running.front()->bytesReceived();
                running.pop_front();
                continue;
            }
            handleEvents();
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (lane)
            m_guiCpuMs[1].append(ThreadUsage::now().since(before, 0).cpuMs);
        running.clear();
        QDir(folder).removeRecursively();
        if (failed)
            out() << "download failed" << Qt::endl;
        return !failed && size == total ? seconds : -1;
    }

    QTemporaryDir &m_scratch;
    ServerThread &m_api;
    Server m_server;
    GameUpdater &m_updater;
    GamesService m_games;
    int m_repeats;
    // The GUI thread's CPU time of each round: an install's, and the download
    // alone on a lane.
    QList<double> m_guiCpuMs[2];
};

} // namespace UpdatesBench
