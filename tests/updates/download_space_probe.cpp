// Downloads into the folder named first, on a small file system of this
// program's own (mounted before any thread exists) that can spare 3 MiB
// beyond the reserve every disk keeps free; the second argument says what:
// - "endless": a file whose size nobody named (a game file without a size in
//   its file list) from a host that sends without end;
// - "fits": the same, from a host that sends 1 MiB and closes;
// - "two": two such endless files at once;
// - "named": a file whose list names a size far beyond the disk (2^53 - 1);
// - "installer": the launcher's installer from a manifest without a size;
// - "install": a game whose files do not fit, then one whose files do;
// - "verify": a verification of an installed game whose files are all
//   damaged, which fits by what the disk holds more while they are
//   replaced, though all of them together would not;
// - "tight": a verification of an installed game whose files are damaged
//   at equal size, on a disk left with 148 KiB to spare: one file at a time
//   fits, two do not;
// - "tight-here": the same with the download folder on the small disk too.
// Prints how it ended; exit code 0 when it ended as it should (each file
// without a size stopped at what the disk can spare, all of them together,
// said in the launcher's words; a named size that cannot fit refused before
// anything was fetched; a file or a game that fits complete), 1 when not,
// 125 when no file system of its own could be mounted.

#include "DevServerFixture.h"
#include "DrippingServer.h"
#include "PrivateMount.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "updates/DiskClaim.h"
#include "updates/DownloadManager.h"
#include "updates/GameFileChain.h"
#include "updates/GameManifest.h"
#include "updates/GameUpdater.h"
#include "updates/InstallerDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <sys/statvfs.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kSpare = 3 * 1024 * 1024;

qint64 freeBytes(const QString &folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

// The least the disk had free while the downloads ran: looked at before
// each block a download writes, and every millisecond besides.
class LowestFree {
public:
    explicit LowestFree(const QString &folder)
        : m_folder(folder)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(1);
    }
    DownloadFileWriter::BlockHook hook()
    {
        return [this](qint64) {
            look();
            return true;
        };
    }
    void look()
    {
        const qint64 free = freeBytes(m_folder);
        qint64 seen = m_lowest.load();
        while (free >= 0 && free < seen && !m_lowest.compare_exchange_weak(seen, free)) {
        }
    }
    qint64 lowest() const { return m_lowest; }
    // The reserve stayed free, but for what a look may have missed of the
    // last block of each download and the file system's own rounding.
    bool keptReserve() const { return m_lowest >= DiskClaim::kReserve - 512 * 1024; }

private:
    QString m_folder;
    QTimer m_timer;
    std::atomic<qint64> m_lowest{std::numeric_limits<qint64>::max()};
};

std::unique_ptr<DrippingServer> endlessHost()
{
    DrippingServer::Plan plan;
    plan.head = {"HTTP/1.1 200 OK", "Connection: close"};
    plan.body = QByteArray(64 * 1024, 'u');
    plan.endlessBody = true;
    return std::make_unique<DrippingServer>(plan);
}

// What the launcher says when a file without a size reached what its disk
// can spare.
bool saysDiskRanShort(const QString &error, const QString &folder, const QString &file)
{
    return error.startsWith(QStringLiteral("There is not enough disk space in ") +
                            QDir::toNativeSeparators(folder) + QStringLiteral(" for ") + file +
                            QStringLiteral(", whose size the server did not name: it grew "
                                           "past the ")) &&
           error.endsWith(QStringLiteral(" that can be spared there. Free some space and try "
                                         "again."));
}

struct Ending {
    QString error;
    bool complete = false;
    qint64 received = 0;
};

// Runs the downloads to their ends.
QList<Ending> download(QCoreApplication &app, const QList<DownloadManager *> &downloads,
                       const QStringList &urls, const QString &folder)
{
    QList<Ending> endings(downloads.size());
    int open = int(downloads.size());
    for (qsizetype i = 0; i < downloads.size(); ++i) {
        DownloadManager *d = downloads[i];
        QObject::connect(d, &DownloadManager::downloadError, &app, [&, i, d](const QString &text) {
            endings[i].error = text;
            endings[i].received = d->bytesReceived();
            if (--open == 0)
                app.quit();
        });
        QObject::connect(d, &DownloadManager::downloadComplete, &app, [&, i, d] {
            endings[i].complete = true;
            endings[i].received = d->bytesReceived();
            if (--open == 0)
                app.quit();
        });
    }
    for (qsizetype i = 0; i < downloads.size(); ++i)
        downloads[i]->startDownload(urls[i], QStringLiteral("game_7_file%1.pak").arg(i), folder);
    app.exec();
    return endings;
}

int unsized(QCoreApplication &app, const QString &folder, bool endless)
{
    DrippingServer::Plan plan;
    plan.head = {"HTTP/1.1 200 OK", "Connection: close"};
    plan.body = QByteArray(1024 * 1024, 'u');
    plan.parts = 16;
    std::unique_ptr<DrippingServer> host =
        endless ? endlessHost() : std::make_unique<DrippingServer>(plan);
    if (!host->isListening())
        return 2;
    LowestFree disk(folder);
    DownloadManager d;
    d.setMaxFileSize(kUnsizedDownloadCeiling);
    d.setFreeSpaceBound(true);
    d.setWriteHook(disk.hook());
    const Ending end = download(app, {&d}, {host->url()}, folder).first();
    const QString file = folder + QStringLiteral("/game_7_file0.pak");
    std::printf("complete %d, %lld bytes, %lld bytes free at the least, sent %lld, error: %s\n",
                int(end.complete), qlonglong(end.received), qlonglong(disk.lowest()),
                qlonglong(host->bodyBytesSent()), qPrintable(end.error));
    if (!endless)
        return end.complete && end.error.isEmpty() && QFileInfo(file).size() == 1024 * 1024 ? 0 : 1;
    // What the disk could spare was reached and said so, before the
    // reserve was touched.
    return !end.complete && saysDiskRanShort(end.error, folder, "game_7_file0.pak") &&
                   end.received >= kSpare / 2 && end.received <= kSpare && disk.keptReserve()
               ? 0
               : 1;
}

// Two files without a size at once share what the disk can spare: together
// they never take the reserve.
int two(QCoreApplication &app, const QString &folder)
{
    const std::unique_ptr<DrippingServer> first = endlessHost();
    const std::unique_ptr<DrippingServer> second = endlessHost();
    if (!first->isListening() || !second->isListening())
        return 2;
    LowestFree disk(folder);
    DownloadManager a;
    DownloadManager b;
    for (DownloadManager *d : {&a, &b}) {
        d->setMaxFileSize(kUnsizedDownloadCeiling);
        d->setFreeSpaceBound(true);
        d->setWriteHook(disk.hook());
    }
    const QList<Ending> ends = download(app, {&a, &b}, {first->url(), second->url()}, folder);
    std::printf("%lld and %lld bytes, %lld bytes free at the least, errors: %s | %s\n",
                qlonglong(ends[0].received), qlonglong(ends[1].received), qlonglong(disk.lowest()),
                qPrintable(ends[0].error), qPrintable(ends[1].error));
    return saysDiskRanShort(ends[0].error, folder, "game_7_file0.pak") &&
                   saysDiskRanShort(ends[1].error, folder, "game_7_file1.pak") && disk.keptReserve()
               ? 0
               : 1;
}

// A size named far beyond the disk is refused before a byte is asked for.
int named(QCoreApplication &app, const QString &folder)
{
    const std::unique_ptr<DrippingServer> host = endlessHost();
    if (!host->isListening())
        return 2;
    DownloadManager d;
    d.setMaxFileSize(kMaxManifestFileSize - 1);
    const Ending end = download(app, {&d}, {host->url()}, folder).first();
    std::printf("sent %lld, %lld bytes free, error: %s\n", qlonglong(host->bodyBytesSent()),
                qlonglong(freeBytes(folder)), qPrintable(end.error));
    const QString refused = QStringLiteral("There is not enough disk space in ") +
                            QDir::toNativeSeparators(folder) +
                            QStringLiteral(" for game_7_file0.pak: it needs ");
    return end.error.startsWith(refused) && host->bodyBytesSent() == 0 &&
                   host->connectionsClosed() == 0
               ? 0
               : 1;
}

// The launcher's installer from a manifest that names no size stops at what
// the disk can spare, as a game file does.
int installer(QCoreApplication &app, const QString &folder)
{
    const std::unique_ptr<DrippingServer> host = endlessHost();
    if (!host->isListening())
        return 2;
    InstallerDownload::Options options;
    options.url = host->url();
    options.fileName = QStringLiteral("RerideDudaRuvedidiSetup-9.9.9.exe");
    options.hash = QString(64, QLatin1Char('a'));
    options.maxFileSize = installerDownloadLimit(QJsonValue(), kUnsizedInstallerCeiling);
    options.sizeNamed = false;
    LowestFree disk(folder);
    InstallerDownload run(options);
    QObject::connect(&run, &Job::ended, &app, &QCoreApplication::quit);
    run.start();
    app.exec();
    const QString error = run.failureText();
    std::printf("%lld bytes free at the least, error: %s\n", qlonglong(disk.lowest()),
                qPrintable(error));
    return saysDiskRanShort(error, folder, options.fileName) && disk.keptReserve() ? 0 : 1;
}

// The updater, and how its last run ended.
struct Updater {
    GameUpdater updater;
    QString error;
    bool installed = false;

    Updater()
    {
        QObject::connect(&updater, &GameUpdater::error, &updater,
                         [this](int, const QString &message) { error = message; });
        QObject::connect(&updater, &GameUpdater::installComplete, &updater,
                         [this] { installed = true; });
    }
    // Starts a run and waits for its end; false when none came.
    bool toItsEnd(const std::function<void()> &start)
    {
        error.clear();
        installed = false;
        start();
        return QTest::qWaitFor([this] { return !error.isEmpty() || installed; }, 20000);
    }
};

// A game that does not fit is refused before anything is fetched, saying
// what it needs and what is free; one that fits installs.
int install(const QString &folder)
{
    DevServerFixture dev;
    if (!dev.isRunning())
        return 2;
    dev.signInNewUser();
    FilesArea *files = dev.server().area<FilesArea>();
    const auto host = [&](int gameId, qint64 each) {
        QStringList paths;
        for (const char *path : {"data/one.pak", "data/two.pak"}) {
            files->addFile(QStringLiteral("games/%1/%2").arg(gameId).arg(QLatin1String(path)),
                           QByteArray(int(each), 'g'));
            paths.append(QLatin1String(path));
        }
        files->setGameManifest(gameId, files->manifestForHostedGame(gameId, "1.0.0", paths));
    };
    host(7, kSpare / 2 + 512 * 1024);
    host(8, kSpare / 4);
    Updater run;
    const QString &error = run.error;
    const bool &installed = run.installed;
    const QString tooLarge = folder + QStringLiteral("/game_7");
    if (!run.toItsEnd([&] { run.updater.install(7, tooLarge, QString()); }))
        return 1;
    int fetched = 0;
    for (const DevRequest &request : dev.server().requests())
        fetched += request.path.startsWith(QStringLiteral("/files/")) ? 1 : 0;
    std::printf("game 7: fetched %d files, error: %s\n", fetched, qPrintable(error));
    const bool refused =
        !installed && fetched == 0 && !QFileInfo::exists(tooLarge) &&
        error.startsWith(QStringLiteral("There is not enough disk space in ") +
                         QDir::toNativeSeparators(tooLarge) +
                         QStringLiteral(" to install this game: its files take ")) &&
        error.contains(QStringLiteral(" more than is free there. "));

    if (!run.toItsEnd(
            [&] { run.updater.install(8, folder + QStringLiteral("/game_8"), QString()); }))
        return 1;
    std::printf("game 8: installed %d, error: %s\n", int(installed), qPrintable(error));
    const bool fits = installed && error.isEmpty();
    QDir(folder + QStringLiteral("/game_8")).removeRecursively();
    return refused && fits ? 0 : 1;
}

// Every file of an installed game damaged (none of another size): the
// verification fetches them all, but the disk holds only the files in
// flight more at any moment, which fits where all of them would not. It
// goes through and keeps the reserve free.
int verify(const QString &folder)
{
    DevServerFixture dev;
    if (!dev.isRunning())
        return 2;
    dev.signInNewUser();
    FilesArea *files = dev.server().area<FilesArea>();
    constexpr int kEach = 100 * 1024;
    const int count = 20;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("data/part%1.pak").arg(i);
        files->addFile(QStringLiteral("games/9/") + path, QByteArray(kEach, char('a' + i)));
        paths.append(path);
    }
    files->setGameManifest(9, files->manifestForHostedGame(9, "1.0.0", paths));
    Updater run;
    const QString dir = folder + QStringLiteral("/game_9");
    if (!run.toItsEnd([&] { run.updater.install(9, dir, QString()); }) || !run.installed) {
        std::printf("not installed: %s\n", qPrintable(run.error));
        return 1;
    }
    for (const QString &path : std::as_const(paths)) {
        QFile file(dir + QLatin1Char('/') + path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QByteArray(kEach, 'x')) != kEach)
            return 2;
    }
    const qint64 spare = freeBytes(folder) - DiskClaim::kReserve;
    const qint64 growth = qint64(kEach) * GameFileChain::maxFilesInCheck();
    std::printf("%lld bytes to spare, %lld to fetch, %lld more at the most\n", qlonglong(spare),
                qlonglong(qint64(kEach) * count), qlonglong(growth));
    // The disk holds what the verification holds more, not all its files.
    if (growth > spare || qint64(kEach) * count <= spare)
        return 2;

    LowestFree disk(folder);
    if (!run.toItsEnd([&] { run.updater.verify(9); }))
        return 1;
    bool whole = true;
    for (int i = 0; i < count; ++i) {
        QFile file(dir + QLatin1Char('/') + paths[i]);
        whole = whole && file.open(QIODevice::ReadOnly) &&
                file.readAll() == QByteArray(kEach, char('a' + i));
    }
    std::printf("verified %d, files whole %d, %lld bytes free at the least, error: %s\n",
                int(run.installed), int(whole), qlonglong(disk.lowest()), qPrintable(run.error));
    QDir(dir).removeRecursively();
    return run.installed && run.error.isEmpty() && whole && disk.keptReserve() ? 0 : 1;
}

// Files of 100 KiB damaged at equal size, on a disk that holds one of them
// beside the reserve (148 KiB to spare) but not two: the verification goes
// one file at a time, and the reserve stays free.
int tight(const QString &folder)
{
    DevServerFixture dev;
    if (!dev.isRunning())
        return 2;
    dev.signInNewUser();
    FilesArea *files = dev.server().area<FilesArea>();
    constexpr int kEach = 100 * 1024;
    constexpr qint64 kTight = 148 * 1024;
    const int count = 6;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("data/part%1.pak").arg(i);
        files->addFile(QStringLiteral("games/9/") + path, QByteArray(kEach, char('a' + i)));
        paths.append(path);
    }
    files->setGameManifest(9, files->manifestForHostedGame(9, "1.0.0", paths));
    Updater run;
    const QString dir = folder + QStringLiteral("/game_9");
    if (!run.toItsEnd([&] { run.updater.install(9, dir, QString()); }) || !run.installed) {
        std::printf("not installed: %s\n", qPrintable(run.error));
        return 1;
    }
    for (const QString &path : std::as_const(paths)) {
        QFile file(dir + QLatin1Char('/') + path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QByteArray(kEach, 'x')) != kEach)
            return 2;
    }
    // The rest of the disk taken, but for the reserve and 148 KiB.
    QFile filler(folder + QStringLiteral("/filler"));
    const qint64 fill = freeBytes(folder) - DiskClaim::kReserve - kTight;
    if (fill < 0 || !filler.open(QIODevice::WriteOnly) || !filler.resize(0))
        return 2;
    for (qint64 left = fill; left > 0;) {
        const qint64 block = std::min<qint64>(left, 1024 * 1024);
        if (filler.write(QByteArray(int(block), 'f')) != block)
            return 2;
        left -= block;
    }
    filler.close();
    const qint64 spare = freeBytes(folder) - DiskClaim::kReserve;
    std::printf("%lld bytes to spare, files of %d bytes, %d at once would be %lld\n",
                qlonglong(spare), kEach, GameFileChain::maxFilesInCheck(),
                qlonglong(qint64(kEach) * GameFileChain::maxFilesInCheck()));
    if (spare != kTight)
        return 2;

    LowestFree disk(folder);
    if (!run.toItsEnd([&] { run.updater.verify(9); }))
        return 1;
    bool whole = true;
    for (int i = 0; i < count; ++i) {
        QFile file(dir + QLatin1Char('/') + paths[i]);
        whole = whole && file.open(QIODevice::ReadOnly) &&
                file.readAll() == QByteArray(kEach, char('a' + i));
    }
    std::printf("verified %d, files whole %d, %lld bytes free at the least, error: %s\n",
                int(run.installed), int(whole), qlonglong(disk.lowest()), qPrintable(run.error));
    QDir(dir).removeRecursively();
    QFile::remove(filler.fileName());
    // One file at a time: the reserve was never touched.
    return run.installed && run.error.isEmpty() && whole && disk.lowest() >= DiskClaim::kReserve
               ? 0
               : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray what = argv[2];
    const QByteArray size = "size=" + QByteArray::number(DiskClaim::kReserve + kSpare);
    if (!mountPrivateFileSystem(folder, 0, size.constData())) {
        std::printf("no file system of its own\n");
        return kNoPrivateMount;
    }
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    if (what == "installer" || what == "tight-here") {
        // The download folder on the small disk.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QDir().mkpath(config);
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        if (!dirs.open(QIODevice::WriteOnly))
            return 2;
        dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(folder) + "\"\n");
    }
    QCoreApplication app(argc, argv);

    int result = 2;
    if (what == "endless" || what == "fits")
        result = unsized(app, folder, what == "endless");
    else if (what == "two")
        result = two(app, folder);
    else if (what == "named")
        result = named(app, folder);
    else if (what == "installer")
        result = installer(app, QDir(folder).filePath(QStringLiteral("VazazaDadud")));
    else if (what == "install")
        result = install(folder);
    else if (what == "verify")
        result = verify(folder);
    else if (what == "tight" || what == "tight-here")
        result = tight(folder);
    std::fflush(stdout);
    return result;
}
