// What the user's launchers share, with the lock free (no other launcher
// holds it): a settings change as the calling (GUI) thread pays for it and
// until it is on disk, a disk claim made and let go, and an install's claims
// decided in one turn as the GUI thread asks for them. Each figure is the
// median of its rounds in microseconds, lowest-highest in brackets.
//
//   bench_sharedfiles [ROUNDS]

#include "BenchFigures.h"

#include "core/Config.h"
#include "updates/DiskClaim.h"
#include "updates/DiskClaimDecision.h"
#include "updates/InstallDiskClaims.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double microseconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("QUARNS_CONFIG", (home.path() + "/config/launcher_config.json").toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;

    Config &config = Config::instance();
    config.load(QStringLiteral(":/config/launcher_config.json"));
    QList<double> call;
    QList<double> onDisk;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        config.setGameInstallDir(i % 50 + 1, home.path() + QStringLiteral("/games/%1").arg(i));
        call.append(microseconds(clock));
        while (config.hasUnsavedChanges())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        onDisk.append(microseconds(clock));
    }

    const QString games = home.path() + "/games";
    QList<double> claims;
    for (int i = 0; i < rounds * 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        std::shared_ptr<DiskClaim> claim = DiskClaim::make(games, 1024 * 1024);
        const bool granted = bool(claim);
        claim.reset();
        claims.append(granted ? microseconds(clock) : -1);
    }

    // A game of 200 files, half of them replacing files of the same size.
    InstallClaimAsk ask;
    ask.installDir = games + "/game_1";
    ask.downloadFolder = home.path() + "/downloads";
    ask.most = 4;
    for (int i = 0; i < 200; ++i)
        ask.files.append({64 * 1024, i % 2 ? 64 * 1024 : 0});
    QList<double> decisions;
    for (int i = 0; i < rounds * 10; ++i) {
        QElapsedTimer clock;
        clock.start();
        InstallClaims claims;
        const bool atOnce =
            DiskClaimDecision().decideNowOrSoon([&] { claims = claimInstallDisks(ask); });
        const bool granted = atOnce && claims.claim;
        claims = {};
        decisions.append(granted ? microseconds(clock) : -1);
    }

    out() << "settings change, calling thread (us): " << formatFigure(figureOf(call)) << Qt::endl;
    out() << "settings change, until on disk (us):  " << formatFigure(figureOf(onDisk)) << Qt::endl;
    out() << "disk claim made and let go (us):      " << formatFigure(figureOf(claims)) << Qt::endl;
    out() << "install's claims decided at once (us): " << formatFigure(figureOf(decisions))
          << Qt::endl;
    return 0;
}
