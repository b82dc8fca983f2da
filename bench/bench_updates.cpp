// Verification and download throughput of the game updater and the download
// manager against the usual command-line tools, on files generated in a
// temporary folder, and the GUI thread's longest pause meanwhile.
//
//   build/bench/bench_updates [--big-mb 2048] [--files 2000] [--file-mb 1]
//                             [--many-files 20000] [--many-kb 16]
//                             [--download-mb 1024] [--repeats 5]
//                             [--only verify,download,install]
//
// Ours and the references take turns in every round; every figure is the
// median of the rounds with their range in brackets, and every ratio the
// median of the rounds' ratios (reference time / ours). The downloads run
// against nginx (when installed; scripts/bench installs it), started here on
// a free loopback port from a configuration in the temporary folder, and
// against the stand-in server, each beside curl from the same server. A
// GUI-thread gap comes with what the thread did during the longest one: its
// CPU time, and how often it waited or was preempted.

#include "InstallBench.h"
#include "TestEnvironment.h"
#include "ThreadUsage.h"
#include "UpdatesBenchFigures.h"
#include "UpdatesBenchServers.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "updates/DownloadManager.h"
#include "updates/GameUpdater.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace UpdatesBench;

namespace {

// The GUI thread's timer: a gap longer than a frame (16 ms) is a stall a
// user sees.
constexpr int kTickMs = 5;
constexpr double kFrameMs = 16;

// The longest gap between two ticks of a timer on the calling thread, beyond
// its interval, and what the thread did during that gap.
class StallMeter {
public:
    explicit StallMeter(int intervalMs)
        : m_intervalMs(intervalMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_last = ThreadUsage::now();
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return m_longestMs; }
    // What the thread did during the longest gap.
    const ThreadUsage &during() const { return m_during; }

private:
    void tick()
    {
        const double gap = m_clock.nsecsElapsed() / 1e6 - m_intervalMs;
        m_clock.restart();
        const ThreadUsage now = ThreadUsage::now();
        if (gap > m_longestMs) {
            m_longestMs = gap;
            m_during = now.since(m_last, gap + m_intervalMs);
        }
        m_last = now;
    }

    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    ThreadUsage m_last;
    double m_longestMs = 0;
    ThreadUsage m_during;
};

// One "Verify files" of a game whose files are all intact, timed from the
// call to noUpdateAvailable; the GUI thread's longest gap goes to gapsMs.
double verifyOnce(GameUpdater &updater, int gameId, QList<double> &gapsMs,
                  ThreadUsage *usage = nullptr)
{
    QSignalSpy done(&updater, &GameUpdater::noUpdateAvailable);
    QSignalSpy failed(&updater, &GameUpdater::error);
    QSignalSpy changed(&updater, &GameUpdater::updateAvailable);
    StallMeter ticker(kTickMs);
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    updater.checkForUpdate(gameId, QString());
    // Sleeps until the next event (the ticker makes sure one comes): with a
    // time limit, processEvents returns at once when nothing is pending,
    // and the loop would keep a core busy during the measurement.
    while (done.isEmpty() && failed.isEmpty() && changed.isEmpty())
        handleEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    if (done.isEmpty()) {
        out() << "verification did not pass: "
              << (failed.isEmpty() ? QStringLiteral("files differ")
                                   : failed.first().at(1).toString())
              << Qt::endl;
        return -1;
    }
    gapsMs.append(ticker.longestMs());
    if (usage)
        *usage = ticker.during();
    return seconds;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The GUI thread's longest gaps against a frame: the ratio is the frame's
// length over the median gap, so at least 1 means no visible stall.
void gapLine(const QString &what, const QList<double> &gapsMs, const ThreadUsage &usage)
{
    QList<double> frameRatios;
    for (double gap : gapsMs)
        frameRatios.append(kFrameMs / std::max(gap, 0.01));
    line(what, figureText(Figure::of(gapsMs), 1, QStringLiteral(" ms")),
         QStringLiteral("one frame, %1 ms").arg(kFrameMs), figureText(Figure::of(frameRatios), 2),
         QStringLiteral("target >= 1.00 (worst %1 ms)").arg(Figure::of(gapsMs).high, 0, 'f', 1));
    // Where the time of the last round's longest gap went: work on the GUI
    // thread, or waiting (for the kernel, or for a CPU another thread held).
    line("", QStringLiteral("%1 ms on CPU").arg(usage.cpuMs, 0, 'f', 1),
         QStringLiteral("%1 ms run queue, %2 ms blocked")
             .arg(usage.runQueueMs, 0, 'f', 1)
             .arg(usage.blockedMs(), 0, 'f', 1),
         QStringLiteral("%1 w, %2 p").arg(usage.waits).arg(usage.preemptions),
         QStringLiteral("the GUI thread in the last round's longest gap (%1 ms)")
             .arg(usage.gapMs, 0, 'f', 1));
}

// The arguments of an xargs that digests the files with openssl on every
// core at once: one process per batch, as many at a time as there are cores.
// The list of files goes to listPath.
QStringList parallelDigest(const QString &listPath, const QStringList &paths, int threads)
{
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(listPath));
    for (const QString &path : paths)
        list.write(QFile::encodeName(path) + '\0');
    list.close();
    const int batch = std::max(1, int(paths.size()) / (threads * 4));
    return {
        "-0",      "-a",   listPath, "-P", QString::number(threads), "-n", QString::number(batch),
        "openssl", "dgst", "-sha256"};
}

} // namespace

namespace {

int runBenchmarks(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bigOption("big-mb", "Size of the single file (MiB).", "n", "2048");
    const QCommandLineOption filesOption("files", "Number of small files.", "n", "2000");
    const QCommandLineOption fileOption("file-mb", "Size of each small file (MiB).", "n", "1");
    const QCommandLineOption manyOption("many-files", "Number of tiny files.", "n", "20000");
    const QCommandLineOption manySizeOption("many-kb", "Size of each tiny file (KiB).", "n", "16");
    const QCommandLineOption downloadOption("download-mb", "Download size (MiB).", "n", "1024");
    const QCommandLineOption repeatOption("repeats", "Rounds per figure (median counts).", "n",
                                          "5");
    const QCommandLineOption installOption("install-mb", "Size of the one-file game (MiB).", "n",
                                           "1024");
    const QCommandLineOption installFilesOption(
        "install-files", "Number of files of the many-file game.", "n", "2000");
    const QCommandLineOption installFileOption(
        "install-kb", "Size of each file of the many-file game (KiB).", "n", "512");
    const QCommandLineOption onlyOption(
        "only", "The parts to run, of verify, download and install (all by default).", "parts");
    parser.addOptions({bigOption, filesOption, fileOption, manyOption, manySizeOption,
                       downloadOption, repeatOption, installOption, installFilesOption,
                       installFileOption, onlyOption});
    parser.process(app);
    const QStringList only = parser.value(onlyOption).split(',', Qt::SkipEmptyParts);
    const auto runs = [&only](const char *part) {
        return only.isEmpty() || only.contains(QLatin1String(part));
    };
    const qint64 bigBytes = parser.value(bigOption).toLongLong() * kMiB;
    const int fileCount = parser.value(filesOption).toInt();
    const qint64 smallBytes = parser.value(fileOption).toLongLong() * kMiB;
    const int manyCount = parser.value(manyOption).toInt();
    const qint64 manyBytes = parser.value(manySizeOption).toLongLong() * 1024;
    const qint64 downloadBytes = parser.value(downloadOption).toLongLong() * kMiB;
    const int repeats = std::max(1, parser.value(repeatOption).toInt());
    const qint64 installBytes = parser.value(installOption).toLongLong() * kMiB;
    const int installFiles = parser.value(installFilesOption).toInt();
    const qint64 installFileBytes = parser.value(installFileOption).toLongLong() * 1024;

    // An install stores its folder in the settings, as the launcher keeps
    // them.
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quarns-bench-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no temporary folder");
    out() << "Generating files in " << scratch.path() << " ..." << Qt::endl;

    // Game 1: one big file. Game 2: many small ones. Game 3: very many tiny
    // ones, where the per-file work on the GUI thread would show.
    const QString bigPath = scratch.filePath("game_1/big.bin");
    const bool verifying = runs("verify");
    const QString bigHash = verifying ? writeRandomFile(bigPath, bigBytes, 1) : QString();
    QStringList smallPaths;
    const QJsonArray smallEntries =
        verifying
            ? writeGameFiles(scratch.filePath("game_2"), fileCount, smallBytes, 100, &smallPaths)
            : QJsonArray();
    QStringList manyPaths;
    const QJsonArray manyEntries = verifying ? writeGameFiles(scratch.filePath("game_3"), manyCount,
                                                              manyBytes, 100000, &manyPaths)
                                             : QJsonArray();

    // The stand-in answers from a thread of its own, so that building its
    // answers (a manifest of 20,000 entries) does not count as the GUI
    // thread's time.
    ServerThread apiThread;
    QString apiUrl;
    DevAccounts::Tokens tokens;
    apiThread.run([&](DevServer &server) {
        apiUrl = server.apiUrl();
        const DevUser user = server.accounts().addUser(
            QStringLiteral("bench@example.test"), QStringLiteral("secret-password"), "Player", {});
        tokens = server.accounts().issueTokens(user.id);
        FilesArea *files = server.area<FilesArea>();
        const QString base = files->filesBaseUrl();
        files->setGameManifest(
            1, QJsonObject{{"version", "1.0"},
                           {"base_url", base},
                           {"files", QJsonArray{QJsonObject{{"path", "big.bin"},
                                                            {"hash", bigHash},
                                                            {"size", double(bigBytes)}}}}});
        files->setGameManifest(
            2, QJsonObject{{"version", "1.0"}, {"base_url", base}, {"files", smallEntries}});
        files->setGameManifest(
            3, QJsonObject{{"version", "1.0"}, {"base_url", base}, {"files", manyEntries}});
    });
    ApiClient::instance().setBaseUrl(apiUrl);
    SessionManager::instance().setTokens(tokens.access, tokens.refresh);
    for (int id : {1, 2, 3})
        Config::instance().setGameInstallDir(id,
                                             scratch.filePath(QStringLiteral("game_%1").arg(id)));
    GameUpdater updater;

    if (verifying) {
        // Warm the page cache so that every reader finds the same state.
        timeCommand("openssl", {"dgst", "-sha256", bigPath});
        timeCommand("openssl", QStringList{"dgst", "-sha256"} + smallPaths);

        out() << Qt::endl
              << "Medians of " << repeats << " alternating rounds, (range) of the rounds. Ratios: "
              << "reference time / ours, above 1 means faster than the reference." << Qt::endl
              << Qt::endl;

        QList<double> bigGaps;
        ThreadUsage bigUsage;
        const QList<QList<double>> big =
            alternate(repeats, {[&] {
                                    return timeCommand("openssl", {"dgst", "-sha256", bigPath});
                                },
                                [&] { return timeCommand("sha256sum", {bigPath}); },
                                [&] { return verifyOnce(updater, 1, bigGaps, &bigUsage); }});
        const QString bigWhat = QStringLiteral("verify 1 file of %1 MiB").arg(bigBytes / kMiB);
        line(bigWhat, rate(bigBytes, big[2]), "openssl dgst " + rate(bigBytes, big[0]),
             ratio(big[2], big[0]), "target >= 0.90");
        line("", "", "sha256sum " + rate(bigBytes, big[1]), ratio(big[2], big[1]), "");
        gapLine("GUI thread, longest gap (verify 1)", bigGaps, bigUsage);

        // openssl on every core at once.
        const int threads = QThread::idealThreadCount();
        const QStringList xargs =
            parallelDigest(scratch.filePath("small-files.list"), smallPaths, threads);

        const qint64 smallTotal = smallBytes * fileCount;
        QList<double> smallGaps;
        ThreadUsage smallUsage;
        const QList<QList<double>> small = alternate(
            repeats,
            {[&] {
                 return timeCommand("openssl", QStringList{"dgst", "-sha256"} + smallPaths);
             },
             [&] { return timeCommand("xargs", xargs); },
             [&] { return timeCommand("sha256sum", smallPaths); },
             [&] { return verifyOnce(updater, 2, smallGaps, &smallUsage); }});
        const QString smallWhat =
            QStringLiteral("verify %1 files of %2 MiB").arg(fileCount).arg(smallBytes / kMiB);
        line(smallWhat, rate(smallTotal, small[3]), "openssl dgst " + rate(smallTotal, small[0]),
             ratio(small[3], small[0]), QStringLiteral("target > 1.00 (%1 threads)").arg(threads));
        line("", "",
             QStringLiteral("xargs -P %1 openssl ").arg(threads) + rate(smallTotal, small[1]),
             ratio(small[3], small[1]), "all cores, as many processes");
        line("", "", "sha256sum " + rate(smallTotal, small[2]), ratio(small[3], small[2]), "");
        gapLine(QStringLiteral("GUI thread, longest gap (verify %1)").arg(fileCount), smallGaps,
                smallUsage);
        QDir(scratch.filePath("game_2")).removeRecursively();

        // Very many tiny files: the time goes to opening files and to the work
        // per entry, and the GUI thread must not see any of it.
        {
            const QStringList manyXargs =
                parallelDigest(scratch.filePath("many-files.list"), manyPaths, threads);
            timeCommand("xargs", manyXargs);
            QList<double> manyGaps;
            ThreadUsage manyUsage;
            const QList<QList<double>> many =
                alternate(repeats, {[&] { return timeCommand("xargs", manyXargs); },
                                    [&] { return verifyOnce(updater, 3, manyGaps, &manyUsage); }});
            line(QStringLiteral("verify %1 files of %2 KiB").arg(manyCount).arg(manyBytes / 1024),
                 rate(manyBytes * manyCount, many[1]),
                 QStringLiteral("xargs -P %1 openssl ").arg(threads) +
                     rate(manyBytes * manyCount, many[0]),
                 ratio(many[1], many[0]), "all cores, as many processes");
            gapLine(QStringLiteral("GUI thread, longest gap (verify %1)").arg(manyCount), manyGaps,
                    manyUsage);
            QDir(scratch.filePath("game_3")).removeRecursively();
        }
    }

    // Download: the big file is not needed any more; a new one is served
    // from disk by the stand-in on a thread of its own and by nginx.
    QFile::remove(bigPath);
    const QString hostedPath = scratch.filePath("hosted.bin");
    ServerThread serverThread;
    Nginx nginx;
    const bool haveNginx = nginx.start(scratch.path(), scratch.filePath("nginx"));
    if (!haveNginx)
        out() << "No nginx reference: " << nginx.problem() << Qt::endl;
    if (runs("download")) {
        writeRandomFile(hostedPath, downloadBytes, 7);
        timeCommand("cat", {hostedPath});
        QString standInUrl;
        serverThread.run([&](DevServer &server) {
            server.area<FilesArea>()->addDiskFile("hosted.bin", hostedPath);
            standInUrl = server.area<FilesArea>()->fileUrl("hosted.bin");
        });

        struct DownloadRounds {
            QList<double> gapsMs;
            ThreadUsage usage;
            QList<double> progressPerSecond;
            // The shortest time between two progress signals of a round, the
            // final figures aside (they come at the end, however soon).
            QList<double> progressSpacingMs;
            qint64 peakGrowthKiB = 0;
        };
        const QString curlOut = scratch.filePath("curl.bin");
        const QString oursOut = scratch.filePath("ours.bin");
        const auto curlDownload = [&](const QString &url) {
            return [&, url] {
                const double s = timeCommand("curl", {"-s", "-f", "-o", curlOut, url});
                QFile::remove(curlOut);
                return s;
            };
        };
        // One download by the download manager; the GUI thread's longest gap
        // (a timer that should fire on time), how often progress reaches the
        // views and how far the memory grows.
        const auto oursDownload = [&](const QString &url, DownloadRounds &rounds) {
            return [&, url]() -> double {
                DownloadManager download;
                QSignalSpy complete(&download, &DownloadManager::downloadComplete);
                QSignalSpy failed(&download, &DownloadManager::downloadError);
                QSignalSpy progress(&download, &DownloadManager::progressChanged);
                QList<qint64> progressAtNs;
                QElapsedTimer progressClock;
                progressClock.start();
                QObject::connect(&download, &DownloadManager::progressChanged,
                                 [&] { progressAtNs.append(progressClock.nsecsElapsed()); });
                const qint64 baseline = residentKiB();
                QTimer sampler;
                QObject::connect(&sampler, &QTimer::timeout, [&] {
                    rounds.peakGrowthKiB = std::max(rounds.peakGrowthKiB, residentKiB() - baseline);
                });
                sampler.start(20);
                StallMeter ticker(kTickMs);
                QElapsedTimer clock;
                clock.start();
                ticker.start();
                download.startDownload(url, "ours.bin", scratch.path());
                while (complete.isEmpty() && failed.isEmpty())
                    handleEvents();
                const double s = clock.nsecsElapsed() / 1e9;
                ticker.stop();
                sampler.stop();
                rounds.gapsMs.append(ticker.longestMs());
                rounds.usage = ticker.during();
                rounds.progressPerSecond.append(progress.count() / std::max(s, 1e-3));
                double spacingMs = -1;
                for (qsizetype i = 1; i + 1 < progressAtNs.size(); ++i) {
                    const double ms = (progressAtNs[i] - progressAtNs[i - 1]) / 1e6;
                    spacingMs = spacingMs < 0 ? ms : std::min(spacingMs, ms);
                }
                if (spacingMs >= 0)
                    rounds.progressSpacingMs.append(spacingMs);
                const bool whole = QFileInfo(oursOut).size() == downloadBytes;
                QFile::remove(oursOut);
                if (!failed.isEmpty() || !whole) {
                    out() << "download failed" << Qt::endl;
                    return -1;
                }
                return s;
            };
        };
        DownloadRounds fromNginx, fromStandIn;
        QList<std::function<double()>> runners{curlDownload(standInUrl),
                                               oursDownload(standInUrl, fromStandIn)};
        if (haveNginx)
            runners += {curlDownload(nginx.url("hosted.bin")),
                        oursDownload(nginx.url("hosted.bin"), fromNginx)};
        const QList<QList<double>> download = alternate(repeats, runners);
        const QString downloadWhat =
            QStringLiteral("download %1 MiB on loopback").arg(downloadBytes / kMiB);
        if (haveNginx) {
            line(downloadWhat + ", nginx", rate(downloadBytes, download[3]),
                 "curl -o " + rate(downloadBytes, download[2]), ratio(download[3], download[2]),
                 "target >= 1.00");
            gapLine("GUI thread, longest gap (nginx)", fromNginx.gapsMs, fromNginx.usage);
        }
        line(downloadWhat + ", stand-in", rate(downloadBytes, download[1]),
             "curl -o " + rate(downloadBytes, download[0]), ratio(download[1], download[0]),
             "the stand-in serves from its own thread");
        gapLine("GUI thread, longest gap (stand-in)", fromStandIn.gapsMs, fromStandIn.usage);
        QList<double> progressRates = fromStandIn.progressPerSecond + fromNginx.progressPerSecond;
        const Figure progress = Figure::of(progressRates);
        // The rule is one signal per interval at most, the final figures aside;
        // the rate over a download of half a second also counts its first and
        // final figures, so the spacing is what is held to the rule.
        line("download, progress signals", figureText(progress, 1, QStringLiteral(" /s")),
             "limit 20 /s", QString::number(20.0 / std::max(progress.high, 0.001), 'f', 2),
             "the highest round; a short download counts its first and final figures");
        const Figure spacing =
            Figure::of(fromStandIn.progressSpacingMs + fromNginx.progressSpacingMs);
        if (spacing.valid())
            line("download, progress signals apart", figureText(spacing, 1, QStringLiteral(" ms")),
                 QStringLiteral("%1 ms").arg(DownloadManager::kProgressIntervalMs),
                 QString::number(spacing.low / DownloadManager::kProgressIntervalMs, 'f', 2),
                 "target >= 1.00 (the shortest, final figures aside; the lowest round)");
        const qint64 peakGrowthKiB = std::max(fromStandIn.peakGrowthKiB, fromNginx.peakGrowthKiB);
        line("download, resident memory growth",
             QString::number(peakGrowthKiB / 1024.0, 'f', 1) + " MiB",
             QStringLiteral("file %1 MiB").arg(downloadBytes / kMiB),
             QString::number(double(peakGrowthKiB) / 1024.0 / double(downloadBytes / kMiB), 'f', 3),
             "bounded (streams to disk; the highest round)");
    }
    if (!runs("install"))
        return 0;

    // Whole installs, "Install" to "Play", beside the download of the same
    // bytes alone.
    QFile::remove(hostedPath);
    const Server installServer =
        haveNginx
            ? Server{"nginx", [&](const QString &path) { return nginx.url(path); }}
            : Server{"stand-in", [&](const QString &path) {
                         QString url;
                         serverThread.run([&](DevServer &server) {
                             server.area<FilesArea>()->addDiskFile(path, scratch.filePath(path));
                             url = server.area<FilesArea>()->fileUrl(path);
                         });
                         return url;
                     }};
    InstallBench installs{scratch, apiThread, installServer, updater, repeats};
    installs.run(21, QStringLiteral("install 1 file of %1 MiB").arg(installBytes / kMiB), 1,
                 installBytes);
    installs.run(
        22,
        QStringLiteral("install %1 files of %2 KiB").arg(installFiles).arg(installFileBytes / 1024),
        installFiles, installFileBytes);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    QCoreApplication app(argc, argv);
    // Everything runs inside the application's event loop, as in the
    // launcher: an object another thread deletes later goes at the next turn
    // of the loop, instead of piling up in the queue of posted events (which
    // every turn walks) until the loop ends.
    int result = 0;
    QTimer::singleShot(0, &app, [&] {
        result = runBenchmarks(app);
        app.exit(result);
    });
    app.exec();
    return result;
}
