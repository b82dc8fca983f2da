// Start-up and idle memory of the launcher beside a minimal Qt Quick window
// (bench/minimal_window.cpp), measured in the same run, runs alternating:
//
//  - time from exec to the main window's first frame: the sign-in page, with
//    a fresh configuration and the API on a closed port, on the offscreen
//    platform and, where Xvfb is installed, in a virtual X display;
//  - resident memory (VmRSS) after 5 s idle.
//
// Usage: bench_startup [rounds]   (default 5; medians are printed)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct Sample {
    double firstFrameMs = 0;
    double rssMiB = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// A port nothing listens on: taken, then given back.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Waits without spinning: the event loop sleeps until the process writes,
// ends, or the time is up.
bool waitFor(QProcess &process, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<Sample> measure(const QString &program, const QProcessEnvironment &baseEnv,
                              const QString &platform)
{
    QTemporaryDir home;
    QProcessEnvironment env = baseEnv;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const quint16 port = closedPort();
    env.insert(QStringLiteral("QUARNS_API_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("QUARNS_WS_URL"), QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
    env.insert(QStringLiteral("QUARNS_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    const bool framed = waitFor(
        process,
        [&] {
            out += process.readAllStandardOutput();
            return out.contains("first-frame");
        },
        30000);
    const double ms = clock.nsecsElapsed() / 1e6;
    std::optional<Sample> sample;
    if (framed) {
        idle(5000);
        sample = Sample{ms, residentMiB(process.processId())};
    } else {
        std::fprintf(stderr, "%s showed no frame within 30 s\n", qPrintable(program));
    }
    process.kill();
    process.waitForFinished(5000);
    return sample;
}

// An X display of our own, when Xvfb is there.
struct VirtualDisplay {
    QProcess server;
    QString name;

    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int number = 90; number < 110; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            name = QStringLiteral(":%1").arg(number);
            server.start(xvfb, {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
            if (!server.waitForStarted(5000))
                return false;
            for (int i = 0;
                 i < 50 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); ++i)
                idle(100);
            return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
        }
        return false;
    }

    ~VirtualDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }
};

void run(const QString &launcher, const QString &reference, const QProcessEnvironment &env,
         const QString &platform, const QString &label, int rounds)
{
    QList<double> launcherMs, referenceMs, launcherMiB, referenceMiB;
    for (int round = 0; round < rounds; ++round) {
        // Alternating, so a slower stretch of the machine hits both alike.
        for (bool ownFirst : {round % 2 == 0, round % 2 != 0}) {
            const QString &program = ownFirst ? launcher : reference;
            const std::optional<Sample> sample = measure(program, env, platform);
            if (!sample)
                return;
            (ownFirst ? launcherMs : referenceMs).append(sample->firstFrameMs);
            (ownFirst ? launcherMiB : referenceMiB).append(sample->rssMiB);
        }
    }
    const double ms = median(launcherMs), refMs = median(referenceMs);
    const double mib = median(launcherMiB), refMib = median(referenceMiB);
    std::printf("first frame (%s): launcher %.0f ms, minimal window %.0f ms, ratio %.2f "
                "(goal <= 1.5)\n",
                qPrintable(label), ms, refMs, refMs > 0 ? ms / refMs : 0.0);
    std::printf("memory after 5 s idle (%s): launcher %.1f MiB, minimal window %.1f MiB, "
                "ratio %.2f (goal <= 1.5)\n",
                qPrintable(label), mib, refMib, refMib > 0 ? mib / refMib : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString here = QCoreApplication::applicationDirPath();
    const QString launcher = QDir(here).filePath(QStringLiteral("../bin/RerideDudaRuvedidi"));
    const QString reference = QDir(here).filePath(QStringLiteral("bench_minimal_window"));
    for (const QString &program : {launcher, reference}) {
        if (!QFile::exists(program)) {
            std::fprintf(stderr, "missing: %s\n", qPrintable(program));
            return 1;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QUARNS_CONFIG", "QT_SCALE_FACTOR", "VEV_UI_SCALE", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));

    run(launcher, reference, env, QStringLiteral("offscreen"), QStringLiteral("offscreen"), rounds);

    VirtualDisplay display;
    if (display.start()) {
        QProcessEnvironment x11 = env;
        x11.insert(QStringLiteral("DISPLAY"), display.name);
        run(launcher, reference, x11, QStringLiteral("xcb"), QStringLiteral("Xvfb"), rounds);
    } else {
        std::printf("Xvfb not found: no figures in a virtual display\n");
    }
    return 0;
}
