// Start-up and idle memory of the launcher beside small Qt Quick programs
// (bench/minimal_window.cpp): what its window loads anyway, a Qt Quick
// Controls ApplicationWindow in the Basic style with one Label (the reference
// of the goal), a plain Window with a Text, and the Controls window with what
// any sign-in card draws (a rounded rectangle and the logo). All are measured
// in the same run, each round in a different order:
//
//  - time from exec until the main window's first frame has been swapped
//    (each program reports it from the thread that swaps): the sign-in page, with
//    a fresh configuration and the API on a closed port, on the offscreen
//    platform and, where Xvfb is installed, in a virtual X display;
//  - resident memory (VmRSS) after 5 s idle.
//
// Under Xvfb the first frame is measured twice: at a first start, with empty
// caches, where the software GL driver (llvmpipe) compiles every shader the
// window draws, and at later starts, with the shader caches (Mesa's and Qt's,
// in XDG_CACHE_HOME) that one earlier start of the same program left; the
// configuration is fresh in both.
//
// Usage: bench_startup [rounds]   (default 5; medians with their spread)
#include "BenchFigures.h"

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
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Sample {
    double firstFrameMs = 0;
    double rssMiB = 0;
};

// A port nothing listens on: taken, then given back.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// -1 when unreadable, which turns the memory figure into "n/a" rather than 0.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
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

// `cacheHome` empty: a fresh cache folder. `withMemory` false: no idle wait,
// no memory figure.
std::optional<Sample> measure(const QString &program, const QStringList &arguments,
                              const QProcessEnvironment &baseEnv, const QString &platform,
                              const QString &cacheHome, bool withMemory)
{
    QTemporaryDir home;
    QProcessEnvironment env = baseEnv;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"),
               cacheHome.isEmpty() ? home.filePath(QStringLiteral(".cache")) : cacheHome);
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
    process.start(program, arguments);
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
        if (withMemory)
            idle(5000);
        sample = Sample{ms, withMemory ? residentMiB(process.processId()) : -1};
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

struct Program {
    QString label;
    QString path;
    QStringList arguments;
    QList<double> ms;
    QList<double> mib;
};

// Fresh: every start has empty caches and is also measured for memory.
// OfAnEarlierStart: each program keeps one cache folder, filled by a start
// that is not counted; first frames only.
enum class Caches { Fresh, OfAnEarlierStart };

void run(QList<Program> programs, const QProcessEnvironment &env, const QString &platform,
         const QString &label, int rounds, Caches caches)
{
    const bool fresh = caches == Caches::Fresh;
    // One per program, kept for the whole run.
    std::vector<std::unique_ptr<QTemporaryDir>> cacheHomes;
    for (const Program &program : std::as_const(programs)) {
        cacheHomes.push_back(fresh ? nullptr : std::make_unique<QTemporaryDir>());
        if (!fresh)
            measure(program.path, program.arguments, env, platform, cacheHomes.back()->path(),
                    false);
    }
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with the next program, so a slower stretch of
        // the machine hits them all alike.
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const qsizetype index = (round + i) % programs.size();
            Program &program = programs[index];
            const QString cacheHome = fresh ? QString() : cacheHomes[index]->path();
            const std::optional<Sample> sample =
                measure(program.path, program.arguments, env, platform, cacheHome, fresh);
            if (!sample) {
                // On stdout, where the figures would be: the bench script
                // shows the error stream only when a benchmark fails.
                std::printf("%s: no figures, %s showed no frame within 30 s\n", qPrintable(label),
                            qPrintable(program.label));
                std::fflush(stdout);
                return;
            }
            program.ms.append(sample->firstFrameMs);
            program.mib.append(sample->rssMiB);
        }
    }
    // Ours first, then its references; ratios are ours / reference.
    const Figure ms = figureOf(programs.first().ms);
    const Figure mib = figureOf(programs.first().mib);
    std::printf("%s, %d rounds (median, lowest-highest):\n", qPrintable(label), rounds);
    for (const Program &program : std::as_const(programs)) {
        const Figure refMs = figureOf(program.ms);
        std::printf("  %-34s first frame %-22s ms", qPrintable(program.label),
                    qPrintable(formatFigure(refMs, 0)));
        if (fresh) {
            const Figure refMib = figureOf(program.mib);
            std::printf("  idle memory %-22s MiB", qPrintable(formatFigure(refMib, 1)));
            if (&program != &programs.first())
                std::printf("  launcher / this: %s, %s", qPrintable(formatRatio(ms, refMs)),
                            qPrintable(formatRatio(mib, refMib)));
        } else if (&program != &programs.first()) {
            std::printf("  launcher / this: %s", qPrintable(formatRatio(ms, refMs)));
        }
        std::printf("\n");
    }
    std::printf("  goal: launcher within 1.3x of the Controls window for both\n");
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

    const QList<Program> programs = {
        {QStringLiteral("launcher (sign-in page)"), launcher, {}, {}, {}},
        {QStringLiteral("Controls ApplicationWindow + Label"),
         reference,
         {QStringLiteral("--controls")},
         {},
         {}},
        {QStringLiteral("plain Window + Text"), reference, {}, {}, {}},
        {QStringLiteral("Controls window + rounded card + logo"),
         reference,
         {QStringLiteral("--card")},
         {},
         {}},
    };
    run(programs, env, QStringLiteral("offscreen"), QStringLiteral("offscreen"), rounds,
        Caches::Fresh);

    VirtualDisplay display;
    if (display.start()) {
        QProcessEnvironment x11 = env;
        x11.insert(QStringLiteral("DISPLAY"), display.name);
        run(programs, x11, QStringLiteral("xcb"), QStringLiteral("Xvfb, first start"), rounds,
            Caches::Fresh);
        run(programs, x11, QStringLiteral("xcb"),
            QStringLiteral("Xvfb, later starts (shader caches of an earlier start)"), rounds,
            Caches::OfAnEarlierStart);
    } else {
        std::printf("Xvfb not found: no figures in a virtual display\n");
    }
    return 0;
}
