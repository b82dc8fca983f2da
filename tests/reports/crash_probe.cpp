// A launcher start cut down to what crash reporting needs, run as a child
// process by tst_crashreporter: "crash_probe SIGABRT" installs the reporter
// the way the launcher does and then raises the signal ("overflow": a real
// stack overflow of the main thread); "crash_probe" alone
// is the next start, which sends a pending report and quits once the server
// answered (exit code 0 sent, 2 failed, 3 no answer in time). "crash_probe
// wait SIGABRT" prints "ready" once installed and raises the signal only when
// a line arrives on its input, so another launcher can start and end first.
// "crash_probe cut-record SIGABRT" raises the signal on a disk that is as
// good as full: files may not grow past 16 bytes, which cuts the crash
// record; "cut-log" lets files grow only 16 bytes past the log's size, which
// cuts the handler's log line.
#include "core/Config.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "reports/CrashReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <QFileInfo>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

namespace {

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    QCoreApplication app(argc, argv);
    setUpLogFile();
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());

    const bool pending = QFile::exists(CrashReporter::recordPath());
    CrashReporter::startFromConfig();

    QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof(line), stdin))
            return 5;
        args.removeAt(1);
    }
    if (args.size() > 2 && (args.at(1) == "cut-record" || args.at(1) == "cut-log")) {
        // A write past the limit then fails (EFBIG) instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        qint64 room = 16;
        if (args.at(1) == "cut-log") {
            QMutexLocker lock(&logMutex());
            room += QFileInfo(logFilePath()).size();
        }
        limit.rlim_cur = rlim_t(room);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 6;
        args.removeAt(1);
    }
    if (args.size() > 1) {
        const QString name = args.at(1);
        if (name == "overflow")
            return recurse(0);
        const int sig = name == "SIGSEGV"  ? SIGSEGV
                        : name == "SIGFPE" ? SIGFPE
                        : name == "SIGILL" ? SIGILL
                                           : SIGABRT;
        std::raise(sig);
        return 4;
    }

    if (!pending || !Config::instance().value("enable_crash_reporting", true).toBool())
        return 0;
    QObject::connect(&CrashReporter::instance(), &CrashReporter::reportSent, &app,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&CrashReporter::instance(), &CrashReporter::reportFailed, &app,
                     [] { QCoreApplication::exit(2); });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
