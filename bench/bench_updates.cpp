// Verification and download throughput of the game updater and the download
// manager against the usual command-line tools, on files generated in a
// temporary folder, and the GUI thread's longest pause during a verification.
//
//   build/bench/bench_updates [--big-mb 2048] [--files 2000] [--file-mb 1]
//                             [--download-mb 1024] [--repeats 3]
//
// Every figure is printed with its ratio to its reference; ours and the
// references take turns in every round. The download's longest GUI-thread
// stall comes with what the thread did during it: its CPU time, and how
// often it waited or was preempted. The many-files verification is also
// set beside openssl on every core at once (xargs -P).

#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "updates/DownloadManager.h"
#include "updates/GameUpdater.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

constexpr qint64 kMiB = 1024 * 1024;

// Writes pseudo-random bytes (xorshift) and returns their SHA-256.
QString writeRandomFile(const QString &path, qint64 size, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        qFatal("cannot write %s", qPrintable(path));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<quint64> block(std::min<qint64>(size, 8 * kMiB) / 8 + 1);
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    qint64 left = size;
    while (left > 0) {
        for (quint64 &word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const qint64 n = std::min<qint64>(left, qint64(block.size() * 8));
        file.write(reinterpret_cast<const char *>(block.data()), n);
        EVP_DigestUpdate(ctx, block.data(), size_t(n));
        left -= n;
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), 32).toHex());
}

// Best wall time of a command over the repeats, in seconds; -1 on failure.
double timeCommand(const QString &program, const QStringList &arguments, int repeats)
{
    double best = -1;
    for (int i = 0; i < repeats; ++i) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return -1;
        const double s = clock.nsecsElapsed() / 1e9;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

// Best time of each runner, in seconds, over the rounds. The runners take
// turns in every round, so that a change of the machine's state during the
// benchmark (page cache, other load) reaches all of them alike. A runner
// returns -1 when it failed; it is not run again then.
QList<double> alternate(int rounds, const QList<std::function<double()>> &runners)
{
    QList<double> best(runners.size(), -1);
    QList<bool> failed(runners.size(), false);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < runners.size(); ++i) {
            if (failed[i])
                continue;
            const double s = runners[i]();
            if (s < 0) {
                failed[i] = true;
                best[i] = -1;
                continue;
            }
            best[i] = best[i] < 0 ? s : std::min(best[i], s);
        }
    }
    return best;
}

struct VerifyRun {
    double seconds = -1;
    double longestGapMs = 0;
};

// One "Verify files" of a game whose files are all intact, timed from the
// call to noUpdateAvailable, with a 10 ms timer on the GUI thread.
VerifyRun verifyOnce(GameUpdater &updater, int gameId)
{
    QElapsedTimer tick;
    double longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    QSignalSpy done(&updater, &GameUpdater::noUpdateAvailable);
    QSignalSpy failed(&updater, &GameUpdater::error);
    QSignalSpy changed(&updater, &GameUpdater::updateAvailable);
    QElapsedTimer clock;
    clock.start();
    tick.start();
    timer.start();
    updater.checkForUpdate(gameId, QString());
    // Sleeps until the next event (the 10 ms ticker makes sure one comes):
    // with a time limit, processEvents returns at once when nothing is
    // pending, and the loop would keep a core busy during the measurement.
    while (done.isEmpty() && failed.isEmpty() && changed.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    timer.stop();
    if (done.isEmpty()) {
        out() << "verification did not pass: "
              << (failed.isEmpty() ? QStringLiteral("files differ")
                                   : failed.first().at(1).toString())
              << Qt::endl;
        return {};
    }
    return {seconds, longest};
}

// A runner for alternate(): one verification, its GUI-thread gap kept.
std::function<double()> verifyRunner(GameUpdater &updater, int gameId, double &longestGapMs)
{
    return [&updater, gameId, &longestGapMs] {
        const VerifyRun run = verifyOnce(updater, gameId);
        longestGapMs = std::max(longestGapMs, run.longestGapMs);
        return run.seconds;
    };
}

// The calling thread's CPU time and context switches so far: a long gap of
// the GUI thread's timer is either work on it (CPU time), a wait in the
// kernel (voluntary switches) or a machine too busy to run it (involuntary
// switches, little CPU time).
struct ThreadUsage {
    double cpuMs = 0;
    long waits = 0;
    long preemptions = 0;

    static ThreadUsage now()
    {
        ThreadUsage usage;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        usage.cpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        usage.waits = r.ru_nvcsw;
        usage.preemptions = r.ru_nivcsw;
        return usage;
    }
};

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
            m_during = {now.cpuMs - m_last.cpuMs, now.waits - m_last.waits,
                        now.preemptions - m_last.preemptions};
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

QString rate(qint64 bytes, double seconds)
{
    if (seconds <= 0)
        return QStringLiteral("n/a");
    const double mbps = bytes / seconds / 1e6;
    return mbps >= 1000 ? QString::number(mbps / 1000, 'f', 2) + QStringLiteral(" GB/s")
                        : QString::number(mbps, 'f', 0) + QStringLiteral(" MB/s");
}

QString ratio(double ours, double reference)
{
    if (ours <= 0 || reference <= 0)
        return QStringLiteral("n/a");
    return QString::number(reference / ours, 'f', 2);
}

void line(const QString &what, const QString &figure, const QString &reference,
          const QString &ratioText, const QString &target)
{
    out() << qSetFieldWidth(34) << Qt::left << what << qSetFieldWidth(14) << Qt::right << figure
          << qSetFieldWidth(4) << "" << qSetFieldWidth(30) << Qt::left << reference
          << qSetFieldWidth(8) << Qt::right << ratioText << qSetFieldWidth(0) << "   " << target
          << Qt::endl;
}

// The devserver on a thread of its own, so that serving the file does not
// share a thread with the client being measured.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_server = new DevServer(DevServer::Options{false});
                m_server->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F>
    void run(F f)
    {
        QMetaObject::invokeMethod(
            &m_anchor, [&] { f(*m_server); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_anchor;
    DevServer *m_server = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bigOption("big-mb", "Size of the single file (MiB).", "n", "2048");
    const QCommandLineOption filesOption("files", "Number of small files.", "n", "2000");
    const QCommandLineOption fileOption("file-mb", "Size of each small file (MiB).", "n", "1");
    const QCommandLineOption downloadOption("download-mb", "Download size (MiB).", "n", "1024");
    const QCommandLineOption repeatOption("repeats", "Runs per figure (best counts).", "n", "3");
    parser.addOptions({bigOption, filesOption, fileOption, downloadOption, repeatOption});
    parser.process(app);
    const qint64 bigBytes = parser.value(bigOption).toLongLong() * kMiB;
    const int fileCount = parser.value(filesOption).toInt();
    const qint64 smallBytes = parser.value(fileOption).toLongLong() * kMiB;
    const qint64 downloadBytes = parser.value(downloadOption).toLongLong() * kMiB;
    const int repeats = std::max(1, parser.value(repeatOption).toInt());

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quarns-bench-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no temporary folder");
    out() << "Generating files in " << scratch.path() << " ..." << Qt::endl;

    // Game 1: one big file. Game 2: many small ones.
    const QString bigPath = scratch.filePath("game_1/big.bin");
    const QString bigHash = writeRandomFile(bigPath, bigBytes, 1);
    QJsonArray smallEntries;
    QStringList smallPaths;
    for (int i = 0; i < fileCount; ++i) {
        const QString rel =
            QStringLiteral("data/%1/f%2.bin").arg(i / 100).arg(i, 5, 10, QChar('0'));
        const QString path = scratch.filePath("game_2/") + rel;
        smallEntries.append(QJsonObject{{"path", rel},
                                        {"hash", writeRandomFile(path, smallBytes, 100 + i)},
                                        {"size", double(smallBytes)}});
        smallPaths.append(path);
    }

    DevServerFixture dev;
    dev.signInNewUser();
    FilesArea *files = dev.server().area<FilesArea>();
    const QString base = files->filesBaseUrl();
    files->setGameManifest(
        1, QJsonObject{{"version", "1.0"},
                       {"base_url", base},
                       {"files",
                        QJsonArray{QJsonObject{
                            {"path", "big.bin"}, {"hash", bigHash}, {"size", double(bigBytes)}}}}});
    files->setGameManifest(
        2, QJsonObject{{"version", "1.0"}, {"base_url", base}, {"files", smallEntries}});
    Config::instance().setGameInstallDir(1, scratch.filePath("game_1"));
    Config::instance().setGameInstallDir(2, scratch.filePath("game_2"));
    GameUpdater updater;

    // Warm the page cache so that every reader finds the same state.
    timeCommand("openssl", {"dgst", "-sha256", bigPath}, 1);
    timeCommand("openssl", QStringList{"dgst", "-sha256"} + smallPaths, 1);

    out() << Qt::endl
          << "Ratios are reference time / our time: above 1 means faster than the reference."
          << Qt::endl
          << Qt::endl;

    double bigGapMs = 0;
    const QList<double> big =
        alternate(repeats, {[&] {
                                return timeCommand("openssl", {"dgst", "-sha256", bigPath}, 1);
                            },
                            [&] { return timeCommand("sha256sum", {bigPath}, 1); },
                            verifyRunner(updater, 1, bigGapMs)});
    const double bigOurs = big[2];
    const QString bigWhat = QStringLiteral("verify 1 file of %1 MiB").arg(bigBytes / kMiB);
    line(bigWhat, rate(bigBytes, bigOurs), "openssl dgst " + rate(bigBytes, big[0]),
         ratio(bigOurs, big[0]), "target >= 0.90");
    line("", "", "sha256sum " + rate(bigBytes, big[1]), ratio(bigOurs, big[1]), "");

    // openssl on every core at once: the list goes to xargs, which starts
    // one process per batch, as many at a time as there are cores.
    const int threads = QThread::idealThreadCount();
    const QString listPath = scratch.filePath("small-files.list");
    {
        QFile list(listPath);
        if (!list.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(listPath));
        for (const QString &path : std::as_const(smallPaths))
            list.write(QFile::encodeName(path) + '\0');
    }
    const int batch = std::max(1, fileCount / (threads * 4));
    const QStringList xargs{
        "-0",      "-a",   listPath, "-P", QString::number(threads), "-n", QString::number(batch),
        "openssl", "dgst", "-sha256"};

    const qint64 smallTotal = smallBytes * fileCount;
    double smallGapMs = 0;
    const QList<double> small = alternate(
        repeats, {[&] {
                      return timeCommand("openssl", QStringList{"dgst", "-sha256"} + smallPaths, 1);
                  },
                  [&] { return timeCommand("xargs", xargs, 1); },
                  [&] { return timeCommand("sha256sum", smallPaths, 1); },
                  verifyRunner(updater, 2, smallGapMs)});
    const double smallOurs = small[3];
    const QString smallWhat =
        QStringLiteral("verify %1 files of %2 MiB").arg(fileCount).arg(smallBytes / kMiB);
    line(smallWhat, rate(smallTotal, smallOurs), "openssl dgst " + rate(smallTotal, small[0]),
         ratio(smallOurs, small[0]), QStringLiteral("target > 1.00 (%1 threads)").arg(threads));
    line("", "", QStringLiteral("xargs -P %1 openssl ").arg(threads) + rate(smallTotal, small[1]),
         ratio(smallOurs, small[1]), "all cores, as many processes");
    line("", "", "sha256sum " + rate(smallTotal, small[2]), ratio(smallOurs, small[2]), "");

    line("GUI timer, longest gap (verify 1)", QString::number(bigGapMs, 'f', 1) + " ms",
         "budget 50 ms", QString::number(50.0 / std::max(bigGapMs, 0.001), 'f', 2),
         "target >= 1.00");

    // Download: the big file is not needed any more; a new one is served
    // from disk by a server on its own thread.
    QFile::remove(bigPath);
    QDir(scratch.filePath("game_2")).removeRecursively();
    const QString hostedPath = scratch.filePath("hosted.bin");
    writeRandomFile(hostedPath, downloadBytes, 7);
    timeCommand("cat", {hostedPath}, 1);
    ServerThread serverThread;
    QString url;
    serverThread.run([&](DevServer &server) {
        server.area<FilesArea>()->addDiskFile("hosted.bin", hostedPath);
        url = server.area<FilesArea>()->fileUrl("hosted.bin");
    });

    const QString curlOut = scratch.filePath("curl.bin");
    qint64 peakGrowthKiB = 0;
    // The GUI thread's longest stall while a download runs (a 10 ms timer
    // that should fire on time), and how often progress reaches the views.
    double longestStallMs = 0;
    ThreadUsage stallUsage;
    double progressPerSecond = 0;
    const auto oursDownload = [&]() -> double {
        DownloadManager download;
        QSignalSpy complete(&download, &DownloadManager::downloadComplete);
        QSignalSpy failed(&download, &DownloadManager::downloadError);
        QSignalSpy progress(&download, &DownloadManager::progressChanged);
        const qint64 baseline = residentKiB();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            peakGrowthKiB = std::max(peakGrowthKiB, residentKiB() - baseline);
        });
        sampler.start(20);
        StallMeter ticker(10);
        QElapsedTimer clock;
        clock.start();
        ticker.start();
        download.startDownload(url, "ours.bin", scratch.path());
        while (complete.isEmpty() && failed.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double s = clock.nsecsElapsed() / 1e9;
        ticker.stop();
        sampler.stop();
        if (ticker.longestMs() > longestStallMs) {
            longestStallMs = ticker.longestMs();
            stallUsage = ticker.during();
        }
        progressPerSecond = std::max(progressPerSecond, progress.count() / std::max(s, 1e-3));
        const bool whole = QFileInfo(scratch.filePath("ours.bin")).size() == downloadBytes;
        QFile::remove(scratch.filePath("ours.bin"));
        if (!failed.isEmpty() || !whole) {
            out() << "download failed" << Qt::endl;
            return -1;
        }
        return s;
    };
    const QList<double> download = alternate(
        repeats, {[&] {
                      const double s = timeCommand("curl", {"-s", "-f", "-o", curlOut, url}, 1);
                      QFile::remove(curlOut);
                      return s;
                  },
                  oursDownload});
    const double curlSeconds = download[0];
    const double oursSeconds = download[1];
    line(QStringLiteral("download %1 MiB on loopback").arg(downloadBytes / kMiB),
         rate(downloadBytes, oursSeconds), "curl " + rate(downloadBytes, curlSeconds),
         ratio(oursSeconds, curlSeconds), "target >= 0.80");
    line("GUI thread, longest stall (download)", QString::number(longestStallMs, 'f', 1) + " ms",
         "budget 50 ms", QString::number(50.0 / std::max(longestStallMs, 0.001), 'f', 2),
         "target >= 1.00");
    // Where the time of that gap went: work on the GUI thread, or waiting
    // (for the kernel, or for a CPU while another thread held it).
    line("", QStringLiteral("%1 ms on CPU").arg(stallUsage.cpuMs, 0, 'f', 1),
         QStringLiteral("%1 waits, %2 preemptions")
             .arg(stallUsage.waits)
             .arg(stallUsage.preemptions),
         "", "the GUI thread in that gap");
    line("download, progress signals", QString::number(progressPerSecond, 'f', 1) + " /s",
         "limit 20 /s", QString::number(20.0 / std::max(progressPerSecond, 0.001), 'f', 2),
         "target >= 1.00");
    line("download, resident memory growth",
         QString::number(peakGrowthKiB / 1024.0, 'f', 1) + " MiB",
         QStringLiteral("file %1 MiB").arg(downloadBytes / kMiB),
         QString::number(double(peakGrowthKiB) / 1024.0 / double(downloadBytes / kMiB), 'f', 3),
         "bounded (streams to disk)");
    return 0;
}
