// Verification and download throughput of the game updater and the download
// manager against the usual command-line tools, on files generated in a
// temporary folder, and the GUI thread's longest pause meanwhile.
//
//   build/bench/bench_updates [--big-mb 2048] [--files 2000] [--file-mb 1]
//                             [--many-files 20000] [--many-kb 16]
//                             [--download-mb 1024] [--repeats 5]
//
// Ours and the references take turns in every round; every figure is the
// median of the rounds with their range in brackets, and every ratio the
// median of the rounds' ratios (reference time / ours). The downloads run
// against nginx (when installed; scripts/bench installs it), started here on
// a free loopback port from a configuration in the temporary folder, and
// against the stand-in server, each beside curl from the same server. A
// GUI-thread gap comes with what the thread did during the longest one: its
// CPU time, and how often it waited or was preempted.

#include "TestEnvironment.h"
#include "ThreadUsage.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "services/GamesService.h"
#include "updates/DownloadManager.h"
#include "updates/GameUpdater.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>

#include <signal.h>
#include <sys/prctl.h>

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

// Wall time of one run of a command, in seconds; -1 on failure.
double timeCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// The median of a figure's rounds and their range.
struct Figure {
    double median = -1;
    double low = -1;
    double high = -1;

    static Figure of(QList<double> samples)
    {
        if (samples.isEmpty())
            return {};
        std::sort(samples.begin(), samples.end());
        const qsizetype n = samples.size();
        const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
        return {median, samples.first(), samples.last()};
    }
    bool valid() const { return median >= 0; }
};

// Every runner once per round, in turns, so that a change of the machine's
// state during the benchmark (page cache, other load) reaches all of them
// alike; the times of each runner's rounds, in seconds. A runner returns -1
// when it failed; it is not run again and its list stays empty.
QList<QList<double>> alternate(int rounds, const QList<std::function<double()>> &runners)
{
    QList<QList<double>> times(runners.size());
    QList<bool> failed(runners.size(), false);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < runners.size(); ++i) {
            if (failed[i])
                continue;
            const double s = runners[i]();
            if (s < 0) {
                failed[i] = true;
                times[i].clear();
                continue;
            }
            times[i].append(s);
        }
    }
    return times;
}

// The rounds' ratios reference time / our time (above 1: ours is faster).
Figure ratioOf(const QList<double> &ours, const QList<double> &reference)
{
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(ours.size(), reference.size()); ++i) {
        if (ours[i] > 0)
            ratios.append(reference[i] / ours[i]);
    }
    return Figure::of(ratios);
}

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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

QString rateText(double bytesPerSecond)
{
    const double mbps = bytesPerSecond / 1e6;
    return mbps >= 1000 ? QString::number(mbps / 1000, 'f', 2) + QStringLiteral(" GB/s")
                        : QString::number(mbps, 'f', 0) + QStringLiteral(" MB/s");
}

// The median rate of the rounds' times with the range of the rounds' rates.
QString rate(qint64 bytes, const QList<double> &seconds)
{
    const Figure f = Figure::of(seconds);
    if (!f.valid() || f.low <= 0)
        return QStringLiteral("n/a");
    return rateText(bytes / f.median) + QStringLiteral(" (%1-%2)")
                                            .arg(bytes / f.high / 1e6, 0, 'f', 0)
                                            .arg(bytes / f.low / 1e6, 0, 'f', 0);
}

// "1.23 (1.01-1.40)": a figure's median with the range of its rounds, the
// unit after the median.
QString figureText(const Figure &f, int decimals, const QString &unit = QString())
{
    if (!f.valid())
        return QStringLiteral("n/a");
    return QStringLiteral("%1%2 (%3-%4)")
        .arg(f.median, 0, 'f', decimals)
        .arg(unit)
        .arg(f.low, 0, 'f', decimals)
        .arg(f.high, 0, 'f', decimals);
}

QString ratio(const QList<double> &ours, const QList<double> &reference)
{
    return figureText(ratioOf(ours, reference), 2);
}

void line(const QString &what, const QString &figure, const QString &reference,
          const QString &ratioText, const QString &target)
{
    out() << qSetFieldWidth(38) << Qt::left << what << qSetFieldWidth(26) << Qt::right << figure
          << qSetFieldWidth(3) << "" << qSetFieldWidth(36) << Qt::left << reference
          << qSetFieldWidth(18) << Qt::right << ratioText << qSetFieldWidth(0) << "   " << target
          << Qt::endl;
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

// nginx serving a folder on a free loopback port, as a reference server: its
// configuration, logs and temporary folders live in a folder of its own, it
// runs in the foreground as one process, and it ends with this process.
class Nginx {
public:
    bool start(const QString &root, const QString &workDir)
    {
        const QString program = QStandardPaths::findExecutable(
            "nginx", {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"});
        if (program.isEmpty()) {
            m_problem = QStringLiteral("nginx is not installed");
            return false;
        }
        QDir().mkpath(workDir + "/temp");
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (tryPort(program, root, workDir, freePort()))
                return true;
        }
        return false;
    }
    ~Nginx()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString url(const QString &name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
    }
    QString problem() const { return m_problem; }

private:
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    bool tryPort(const QString &program, const QString &root, const QString &workDir, quint16 port)
    {
        const QString temp = workDir + "/temp";
        const QString config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
    types { application/octet-stream bin; }
    server {
        listen 127.0.0.1:%3;
        root %4;
    }
}
)")
                                   .arg(workDir, temp)
                                   .arg(port)
                                   .arg(root);
        QFile file(workDir + "/nginx.conf");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(config.toUtf8()) != config.toUtf8().size() || !file.flush())
            qFatal("cannot write the nginx configuration");
        file.close();
        // A benchmark killed half-way takes its server with it.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            program, {"-p", workDir, "-c", workDir + "/nginx.conf", "-e", workDir + "/error.log"});
        if (!m_process.waitForStarted(5000)) {
            m_problem = QStringLiteral("nginx did not start");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200)) {
                m_port = port;
                return true;
            }
            QThread::msleep(20);
        }
        m_process.kill();
        m_process.waitForFinished(5000);
        m_problem = QStringLiteral("nginx did not answer on port %1").arg(port);
        return false;
    }

    QProcess m_process;
    quint16 m_port = 0;
    QString m_problem;
};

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

// Game files of the given count and size in folder, listed as a manifest's
// "files".
QJsonArray writeGameFiles(const QString &folder, int count, qint64 size, quint64 seed,
                          QStringList *paths, bool relativePaths = false)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        const QString rel =
            QStringLiteral("data/%1/f%2.bin").arg(i / 100).arg(i, 5, 10, QChar('0'));
        const QString path = folder + QLatin1Char('/') + rel;
        entries.append(QJsonObject{{"path", rel},
                                   {"hash", writeRandomFile(path, size, seed + i)},
                                   {"size", double(size)}});
        if (paths)
            paths->append(relativePaths ? rel : path);
    }
    return entries;
}

// A host of the game files: its name and the address of a file under the
// benchmark's folder.
struct Server {
    QString name;
    std::function<QString(const QString &path)> url;
};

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
        // The hosted files are in the page cache for every runner alike.
        timeCommand("cat", hostedPaths);

        const QList<QList<double>> times = alternate(
            m_repeats,
            {[&] { return installOnce(gameId, installDir, total); },
             [&] { return downloadAlone(urls, oursDir, total); },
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
             }});
        line(what + ", " + m_server.name, rate(total, times[0]),
             "our download alone " + rate(total, times[1]), ratio(times[0], times[1]),
             "target >= 0.91 (at most 1.1x its time)");
        line("", "", "curl -o " + rate(total, times[2]), ratio(times[0], times[2]), "");
        line("", "", "curl -o, then sha256sum " + rate(total, times[3]), ratio(times[0], times[3]),
             "target > 1.00");
        line("", "", "openssl dgst, one core " + rate(total, times[4]), ratio(times[0], times[4]),
             "the digest alone");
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
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = clock.nsecsElapsed() / 1e9;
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

    // The same files fetched one after another by the download manager.
    double downloadAlone(const QStringList &urls, const QString &folder, qint64 total)
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QElapsedTimer clock;
        clock.start();
        qint64 size = 0;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            DownloadManager download;
            bool done = false;
            bool failed = false;
            QObject::connect(&download, &DownloadManager::downloadComplete, [&] { done = true; });
            QObject::connect(&download, &DownloadManager::downloadError, [&] { failed = true; });
            download.startDownload(urls[i], QStringLiteral("f%1.bin").arg(i), folder);
            while (!done && !failed)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (failed) {
                out() << "download failed" << Qt::endl;
                return -1;
            }
            size += download.bytesReceived();
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        QDir(folder).removeRecursively();
        return size == total ? seconds : -1;
    }

    QTemporaryDir &m_scratch;
    ServerThread &m_api;
    Server m_server;
    GameUpdater &m_updater;
    GamesService m_games;
    int m_repeats;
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
    parser.addOptions({bigOption, filesOption, fileOption, manyOption, manySizeOption,
                       downloadOption, repeatOption, installOption, installFilesOption,
                       installFileOption});
    parser.process(app);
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
    const QString bigHash = writeRandomFile(bigPath, bigBytes, 1);
    QStringList smallPaths;
    const QJsonArray smallEntries =
        writeGameFiles(scratch.filePath("game_2"), fileCount, smallBytes, 100, &smallPaths);
    QStringList manyPaths;
    const QJsonArray manyEntries =
        writeGameFiles(scratch.filePath("game_3"), manyCount, manyBytes, 100000, &manyPaths);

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
    QList<double> smallGaps;
    ThreadUsage smallUsage;
    const QList<QList<double>> small = alternate(
        repeats, {[&] {
                      return timeCommand("openssl", QStringList{"dgst", "-sha256"} + smallPaths);
                  },
                  [&] { return timeCommand("xargs", xargs); },
                  [&] { return timeCommand("sha256sum", smallPaths); },
                  [&] { return verifyOnce(updater, 2, smallGaps, &smallUsage); }});
    const QString smallWhat =
        QStringLiteral("verify %1 files of %2 MiB").arg(fileCount).arg(smallBytes / kMiB);
    line(smallWhat, rate(smallTotal, small[3]), "openssl dgst " + rate(smallTotal, small[0]),
         ratio(small[3], small[0]), QStringLiteral("target > 1.00 (%1 threads)").arg(threads));
    line("", "", QStringLiteral("xargs -P %1 openssl ").arg(threads) + rate(smallTotal, small[1]),
         ratio(small[3], small[1]), "all cores, as many processes");
    line("", "", "sha256sum " + rate(smallTotal, small[2]), ratio(small[3], small[2]), "");
    gapLine(QStringLiteral("GUI thread, longest gap (verify %1)").arg(fileCount), smallGaps,
            smallUsage);
    QDir(scratch.filePath("game_2")).removeRecursively();

    // Very many tiny files: the time goes to opening files and to the work
    // per entry, and the GUI thread must not see any of it.
    {
        const QString manyList = scratch.filePath("many-files.list");
        QFile list(manyList);
        if (!list.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(manyList));
        for (const QString &path : std::as_const(manyPaths))
            list.write(QFile::encodeName(path) + '\0');
        list.close();
        const int manyBatch = std::max(1, manyCount / (threads * 4));
        const QStringList manyXargs{"-0",
                                    "-a",
                                    manyList,
                                    "-P",
                                    QString::number(threads),
                                    "-n",
                                    QString::number(manyBatch),
                                    "openssl",
                                    "dgst",
                                    "-sha256"};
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

    // Download: the big file is not needed any more; a new one is served
    // from disk by the stand-in on a thread of its own and by nginx.
    QFile::remove(bigPath);
    const QString hostedPath = scratch.filePath("hosted.bin");
    writeRandomFile(hostedPath, downloadBytes, 7);
    timeCommand("cat", {hostedPath});
    ServerThread serverThread;
    QString standInUrl;
    serverThread.run([&](DevServer &server) {
        server.area<FilesArea>()->addDiskFile("hosted.bin", hostedPath);
        standInUrl = server.area<FilesArea>()->fileUrl("hosted.bin");
    });
    Nginx nginx;
    const bool haveNginx = nginx.start(scratch.path(), scratch.filePath("nginx"));
    if (!haveNginx)
        out() << "No nginx reference: " << nginx.problem() << Qt::endl;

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
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
    const Figure spacing = Figure::of(fromStandIn.progressSpacingMs + fromNginx.progressSpacingMs);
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
