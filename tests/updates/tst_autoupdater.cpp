/*
 * Drives the launcher's updater from the manifest check to the installer's start, with a
 * development server that each test gets anew. A test publishes an installer and a manifest, has
 * the updater check and then download, and judges the outcome by the updater's state and signals,
 * the requests the server has recorded, the log and the files on disk. The order matters: the
 * download uses what the last check read, so publishing comes before the check and the check
 * before the download. Most of the work is asynchronous, hence the waiting macros and signal
 * spies. Process starts are recorded and quits counted, so that a test can go through an
 * installation and carry on.
 */
#include "DevServerFixture.h"
#include "DrippingServer.h"
#include "InstallRecordFile.h"
#include "LogCapture.h"
#include "RecordingProcessStart.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "platform/HeldFile.h"
#include "repair/DownloadWorker.h"
#include "repair/RepairFlow.h"
#include "updates/AutoUpdater.h"
#include "updates/InstallerDownload.h"
#include "updates/ReleaseNotes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

using Mode = FilesArea::Mode;

namespace {

// The installer's body where a test needs no particular size. It differs from the bytes the tests
// write over it, so its digest tells the two apart.
const QByteArray kInstaller = "#!/bin/sh\necho installing\n";

// Takes the digest from the server's own function, so that the value in a manifest and the one a
// test expects have the same form.
QString sha(const QByteArray &bytes)
{
    return FilesArea::sha256Hex(bytes);
}

// Gives the permission bits alone, and 0 when the file cannot be read by stat. A missing file
// therefore looks like one without any permission: a test that expects bits to be absent has to
// make sure first that the file exists.
quint32 modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Creates the folders above the file as well and replaces earlier content in place, so an existing
// file keeps its permissions. A QVERIFY that fails in here returns from this helper only; the test
// is marked as failed but goes on after the call.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Writes one key into the user's configuration file and reloads it.
void setConfigValue(const QString &key, const QJsonValue &value)
{
    QFile file(Config::configFilePath());
    // Starts from what the file already holds, so that several calls add up: a test sets the
    // address of the notes first and the language second, and both count. A missing or unreadable
    // file gives an empty object.
    QJsonObject settings;
    if (file.open(QIODevice::ReadOnly))
        settings = QJsonDocument::fromJson(file.readAll()).object();
    // The same QFile is opened again for writing below, which fails while it is still open for
    // reading.
    file.close();
    settings.insert(key, value);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
    // Closing writes out what QFile has buffered. Without it the load on the next line could find
    // an empty or partial file.
    file.close();
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
}

} // namespace

// The launcher's self-update against the devserver: manifests per channel,
// release notes, the installer's download, digest, and its start.
class TestAutoUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> dev;
    // Not owned here: init takes it from the server in dev, and it must not be used once cleanup
    // has dropped that server.
    FilesArea *files = nullptr;
    // Tests replace it through freshUpdater to play a later start of the launcher. The old updater
    // goes then, and with it its hold on a fetched installer.
    std::unique_ptr<AutoUpdater> updater;
    // While this object lives, process starts land in its list instead of running, and its result
    // field decides whether they are reported as successful. The test of the real start drops it
    // for that reason.
    std::unique_ptr<RecordingProcessStart> starts;
    // Counted by the quit action that freshUpdater sets, in place of ending the test process.
    int quits = 0;

    // The mark "<real>" asks for the digest of the given bytes, while an empty hash goes into the
    // manifest as it is, which is how a manifest without a digest is tested. A second call for the
    // same channel replaces the manifest, so the next check sees the newer version only.
    void publish(const QString &version, const QByteArray &installer = kInstaller,
                 const QString &hash = QStringLiteral("<real>"), const QString &channel = "stable")
    {
        // The same name that installerFile expects on disk, without an ending.
        const QString path = "launcher/RerideDudaRuvedidiSetup-" + version;
        files->addFile(path, installer);
        files->setLauncherManifest(
            channel, QJsonObject{{"version", version},
                                 {"file_url", files->fileUrl(path)},
                                 {"file_hash", hash == "<real>" ? sha(installer) : hash},
                                 {"file_size", double(installer.size())}});
    }

    // For checks that are expected to succeed: it waits for "idle", whereas a failed check asked
    // for by the user ends in "error". Tests of failures call checkForUpdate themselves.
    void check()
    {
        QSignalSpy status(updater.get(), &AutoUpdater::updateStatusChanged);
        // Counting from the present number of requests lets one test check several times, also
        // after it has cleared the server's list.
        const int before = int(dev->server().requestsTo("GET", "/api/launcher/manifest").size());
        updater->checkForUpdate();
        QTRY_COMPARE(dev->server().requestsTo("GET", "/api/launcher/manifest").size(), before + 1);
        // The state is "idle" before a check as well, so the state alone could be met too early.
        // The signal shows that this check has done something.
        QTRY_VERIFY(!status.isEmpty() && updater->updateState() == "idle");
        // Lets the event loop deliver what the answer has set off before the caller looks at the
        // results.
        QTest::qWait(20);
    }

    // Download and verification until the state settles.
    void download(bool now = false)
    {
        // Both ways fetch and verify alike. With now set, the updater goes on to start the
        // installer by itself; otherwise it stops at "ready" until installAndRestart is called.
        if (now)
            updater->downloadAndInstallNow();
        else
            updater->downloadAndInstall();
        // Either ending is accepted, so the caller has to compare the state itself. The longer
        // limit leaves room for the transfer and the digest.
        QTRY_VERIFY_WITH_TIMEOUT(
            updater->updateState() == "ready" || updater->updateState() == "error", 10000);
    }

    // A new updater, as at the next start.
    void freshUpdater()
    {
        // The new updater is built before the assignment destroys the old one. The quit action
        // belongs to the single updater and has to be set again each time.
        updater = std::make_unique<AutoUpdater>();
        updater->setQuitAction([this] { ++quits; });
    }

    // The name on disk comes from the version and not from the address: an installer served as
    // "launcher/setup" for version 1.8.0 is still found here.
    QString installerFile(const QString &version) const
    {
        return AutoUpdater::downloadFolder() + "/RerideDudaRuvedidiSetup-" + version;
    }

private Q_SLOTS:
    // Runs before each test and each data row. When the server does not come up, QtTest skips the
    // test function instead of running it against nothing.
    void init()
    {
        dev = std::make_unique<DevServerFixture>();
        QVERIFY(dev->isRunning());
        files = dev->server().area<FilesArea>();
        // Installers of an earlier test would be seen as leftovers or spoil the comparisons of the
        // folder's content, so each test starts without the folder.
        QDir(AutoUpdater::downloadFolder()).removeRecursively();
        starts = std::make_unique<RecordingProcessStart>();
        freshUpdater();
        quits = 0;
    }
    void cleanup()
    {
        // The updater goes first, since it may still have a request or a download under way with
        // the server that is dropped last.
        updater.reset();
        starts.reset();
        dev.reset();
        // Otherwise setConfigValue would read the keys of this test back in during the next one.
        QFile::remove(Config::configFilePath());
    }

    void manifestVersionAgainstRunningOne_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        // The running launcher is 1.7.3.
        QTest::newRow("same") << "1.7.3" << false;
        QTest::newRow("older") << "1.7.2" << false;
        QTest::newRow("one more segment") << "1.7.3.1" << true;
        // Segments are compared from the left, so 8 against 7 in the second place decides although
        // the third is absent.
        QTest::newRow("minor") << "1.8" << true;
        // A version that cannot be read as numbers is never offered as an update.
        QTest::newRow("unparsable") << "latest" << false;
    }
    void manifestVersionAgainstRunningOne()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        // The table's rows are chosen around 1.7.3. Should the test configuration name another
        // version, this line says so before the rows fail for no visible reason.
        QCOMPARE(Config::instance().launcherVersion(), "1.7.3");
        publish(version);
        check();
        QCOMPARE(updater->updateAvailable(), newer);
        // The manifest's version is reported even when it is not newer. Only updateAvailable tells
        // whether there is something to install.
        QCOMPARE(updater->latestVersion(), version);
        QCOMPARE(updater->updateState(), "idle");
        QCOMPARE(dev->server().requestsTo("GET", "/api/launcher/manifest")[0].query.queryItemValue(
                     "channel"),
                 "stable");
    }

    // Of the five entries two remain for a launcher at 1.7.3. The entry 1.7.9 is newer but has
    // only blank lines, 1.7.3 is the running version, and the last has no version at all. The
    // order of the entries is kept.
    void releaseNotesRules()
    {
        const QJsonObject changelog{
            {"entries", QJsonArray{
                            QJsonObject{{"version", "1.9.0"},
                                        {"date", "2025-05-01"},
                                        {"en", QJsonArray{"  Nine  ", "", "   "}},
                                        {"de", QJsonArray{}}},
                            QJsonObject{{"version", "1.8.0"},
                                        {"en", QJsonArray{"Eight"}},
                                        {"de", QJsonArray{"Acht", 5, " "}}},
                            QJsonObject{{"version", "1.7.9"}, {"en", QJsonArray{" ", ""}}},
                            QJsonObject{{"version", "1.7.3"}, {"en", QJsonArray{"Running"}}},
                            QJsonObject{{"version", ""}, {"en", QJsonArray{"No version"}}},
                        }}};
        const QVariantList de = releaseNotesFrom(changelog, "1.7.3", "de");
        QCOMPARE(de.size(), 2);
        QCOMPARE(de[0].toMap().value("version"), "1.9.0");
        QCOMPARE(de[0].toMap().value("date"), "2025-05-01");
        // The German list of 1.9.0 is empty, so the English one is used. Its line is trimmed from
        // "  Nine  " to "Nine" and the two blank lines are dropped.
        QCOMPARE(de[0].toMap().value("lines").toStringList(), QStringList{"Nine"});
        // An entry without a date is kept and gives an empty text, so the value is there in any
        // case.
        QCOMPARE(de[1].toMap().value("date"), "");
        // The number 5 is not a text and " " is blank, which leaves one line. As that is enough,
        // the English list is not consulted.
        QCOMPARE(de[1].toMap().value("lines").toStringList(), QStringList{"Acht"});
        QCOMPARE(releaseNotesFrom(changelog, "1.7.3", "en")[1].toMap().value("lines"),
                 QStringList{"Eight"});
    }

    void releaseNotesAreLoadedForAnUpdate()
    {
        LogCapture log;
        // Both settings have to be in place before the check, because finding an update is what
        // makes the updater fetch the notes.
        setConfigValue("changelog_url", files->releaseNotesUrl());
        setConfigValue("ui_language", "en");
        files->setReleaseNotes(
            QJsonDocument(
                QJsonObject{{"entries",
                             QJsonArray{
                                 QJsonObject{{"version", "1.8.0"}, {"en", QJsonArray{"New"}}},
                                 QJsonObject{{"version", "1.7.0"}, {"en", QJsonArray{"Old"}}},
                             }}})
                .toJson());
        publish("1.8.0");
        // The notes arrive with a request of their own after the manifest's, so the end of check
        // does not mean they are there. The spy is created first so as not to miss the signal.
        QSignalSpy notes(updater.get(), &AutoUpdater::releaseNotesChanged);
        check();
        QTRY_COMPARE(notes.count(), 1);
        // Of the two entries only 1.8.0 is newer than the running 1.7.3.
        QCOMPARE(updater->releaseNotes().size(), 1);
        QCOMPARE(updater->releaseNotes()[0].toMap().value("lines").toStringList(),
                 QStringList{"New"});
        QVERIFY(log.contains("Changelog loaded: 1 entry/entries"));
        const DevRequest request = dev->server().requestsTo("GET", "/launcher/changelog.json")[0];
        QCOMPARE(request.header("User-Agent"), "RerideDudaRuvedidi/1.7.3");
        // The notes are a public file: the request names the launcher but carries no login.
        QVERIFY(request.header("Authorization").isEmpty());

        // A body over 256 KiB is cut, fails to parse and leaves the notes.
        files->setReleaseNotes(QByteArray("{\"entries\": [], \"pad\": \"") +
                               QByteArray(300 * 1024, 'x') + "\"}");
        // The body set above is valid JSON as a whole. Its filler of 300 * 1024 = 307200 bytes
        // goes past the limit of 262144, so it is the cut inside the text that makes the parser
        // fail. Clearing the list makes the count below start from 0.
        dev->server().clearRequests();
        check();
        QTRY_COMPARE(dev->server().requestsTo("GET", "/launcher/changelog.json").size(), 1);
        // Only the start of the message is compared, since the parser's own text follows it.
        QTRY_VERIFY(!log.messages().filter("Changelog is not valid JSON: ").isEmpty());
        QCOMPARE(updater->releaseNotes().size(), 1);
    }

    void releaseNotesAddressMustBeSafe()
    {
        LogCapture log;
        setConfigValue("changelog_url", "http://example.com/changelog.json");
        publish("1.8.0");
        check();
        // The refusal shows in the log alone. The check itself has succeeded by then, as the
        // helper waited for "idle": an address that is turned down costs the notes but not the
        // update.
        QTRY_VERIFY(log.contains("Changelog URL refused: http://example.com/changelog.json"));
    }

    void startupCheckAnnouncesOnceAndPeriodicChecksRun()
    {
        publish("1.8.0");
        QSignalSpy startup(updater.get(), &AutoUpdater::startupUpdateAvailable);
        updater->checkAtStartup();
        QVERIFY(startup.wait(5000));
        QCOMPARE(startup.first().first().toString(), "1.8.0");

        // Makes one "second" of the interval last 10 ms, so that 3 of them give a timer of 30 ms.
        // It has to be set before the checks are started.
        updater->setPeriodicTimeUnit(10);
        updater->startPeriodicChecks(3);
        QCOMPARE(updater->checkIntervalMs(), 30);
        // One request came from the start-up check, so three mean that the timer has fired at
        // least twice.
        QTRY_VERIFY(dev->server().requestsTo("GET", "/api/launcher/manifest").size() >= 3);
        // The periodic checks found 1.8.0 again, but the popup belongs to the start-up check
        // alone.
        QCOMPARE(startup.count(), 1);
        // A running timer is not restarted with another interval.
        updater->startPeriodicChecks(5);
        // An interval of 5 would have given 50 ms.
        QCOMPARE(updater->checkIntervalMs(), 30);
    }

    // Since a running timer keeps its interval, the three calls on one updater also show that 0
    // and -5 start no timer: otherwise INT_MAX could not take effect afterwards.
    void periodicIntervalIsClamped()
    {
        AutoUpdater other;
        other.startPeriodicChecks(0);
        other.startPeriodicChecks(-5);
        QCOMPARE(other.checkIntervalMs(), 0);
        other.startPeriodicChecks(INT_MAX);
        // The seconds are multiplied by the length of a unit in milliseconds, which goes past the
        // range of an int here. The result stops at the largest value instead of turning negative.
        QCOMPARE(other.checkIntervalMs(), INT_MAX);
    }

    void checkIntervalSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << QVariant(3600) << 3600;
        // Numbers read from JSON are doubles, so a setting has to be accepted in that type too.
        QTest::newRow("ten minutes") << QVariant(600.0) << 600;
        // Zero, negative values and texts give the default of 3600 instead of checks without a
        // pause.
        QTest::newRow("zero") << QVariant(0) << 3600;
        QTest::newRow("negative") << QVariant(-20) << 3600;
        QTest::newRow("not a number") << QVariant("often") << 3600;
        // 1e12 seconds do not fit into an int and are cut to its largest value.
        QTest::newRow("huge") << QVariant(1e12) << INT_MAX;
    }
    void checkIntervalSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, seconds);
        QCOMPARE(AutoUpdater::checkIntervalSeconds(setting), seconds);
    }

    void failedChecks()
    {
        DevOverride down;
        down.status = 503;
        dev->server().setOverride("GET", "/api/launcher/manifest", down);
        QSignalSpy errors(updater.get(), &AutoUpdater::updateError);
        // Called directly, as the check helper waits for "idle" and this check ends in "error".
        updater->checkForUpdate();
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.last().first().toString(), "Could not reach the update server");
        QCOMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), "Could not reach the update server");

        // Not asked for by the user: only a signal, the state returns to idle.
        updater->checkAtStartup();
        QVERIFY(errors.wait(5000));
        // The same 503 gives another text when the launcher asked by itself, and the error left by
        // the user's check before it is cleared.
        QCOMPARE(errors.last().first().toString(), "Failed to check for updates");
        QCOMPARE(updater->updateState(), "idle");
        QCOMPARE(updater->lastError(), "");

        // A check the start-up did not ask for never brings up its popup.
        dev->server().clearOverrides();
        // The failed start-up check above has left a retry waiting. The user's check now succeeds
        // and takes its place, so the retry is no longer pending and no popup follows from it.
        publish("1.8.0");
        QSignalSpy startup(updater.get(), &AutoUpdater::startupUpdateAvailable);
        QSignalSpy status(updater.get(), &AutoUpdater::updateStatusChanged);
        updater->checkForUpdate();
        QTRY_VERIFY(updater->updateAvailable());
        QVERIFY(!updater->startupRetryPending());
        // Leaves time for a signal that should not come. Without the wait the count would be 0
        // simply because it was read too early.
        QTest::qWait(50);
        QCOMPARE(startup.count(), 0);
    }

    // No network yet at login: the start-up check is tried again soon, and
    // an answer within the start-up brings up the popup once.
    void failedStartupCheckIsRetried()
    {
        qint64 clock = 0;
        // The updater reads this clock to tell whether the start-up is still going on. The timers
        // do not follow it, so the test can move the two separately.
        updater->setClock([&clock] { return clock; });
        updater->setPeriodicTimeUnit(10); // a retry after 150 ms
        DevOverride down;
        down.status = 503;
        dev->server().setOverride("GET", "/api/launcher/manifest", down);
        QSignalSpy errors(updater.get(), &AutoUpdater::updateError);
        QSignalSpy startup(updater.get(), &AutoUpdater::startupUpdateAvailable);
        updater->checkAtStartup();
        QVERIFY(errors.wait(5000));
        // The failure was signalled, the state went back to "idle", and a further attempt is
        // waiting in the background.
        QVERIFY(updater->startupRetryPending());
        QCOMPARE(updater->updateState(), "idle");
        // The retry's timer runs in real time. The clock is moved by the same 150 ms, which still
        // lies within the start-up.
        clock += 150;
        // The retry fails as well and is scheduled again.
        QTRY_COMPARE(dev->server().requestsTo("GET", "/api/launcher/manifest").size(), 2);
        // The server sees the request before the updater has its answer, so the second failure is
        // awaited separately before the new retry is looked for.
        QTRY_COMPARE(errors.count(), 2);
        QVERIFY(updater->startupRetryPending());

        dev->server().clearOverrides();
        publish("1.8.0");
        clock += 150;
        // The third request, sent by the second retry, is the first to succeed. The clock stands
        // at 300 then, still within the start-up, so the popup appears.
        QVERIFY(startup.wait(5000));
        QCOMPARE(startup.first().first().toString(), "1.8.0");
        QVERIFY(!updater->startupRetryPending());
        // The periodic checks find the same version without the popup.
        updater->startPeriodicChecks(3);
        // Three requests belong to the start-up check and its two retries; the fifth shows that
        // the periodic timer has fired at least twice.
        QTRY_VERIFY(dev->server().requestsTo("GET", "/api/launcher/manifest").size() >= 5);
        QCOMPARE(startup.count(), 1);
    }

    // An answer after the start-up (the network came up much later, or the
    // answer took that long) shows the banner only, and the retries stop.
    void lateStartupAnswerShowsTheBannerOnly()
    {
        qint64 clock = 0;
        updater->setClock([&clock] { return clock; });
        updater->setPeriodicTimeUnit(10);
        // The window is counted in the same units as the intervals, so with a unit of 10 ms the
        // number of seconds is multiplied by 10.
        const qint64 window = AutoUpdater::kStartupWindowSeconds * 10;
        DevOverride down;
        down.status = 503;
        dev->server().setOverride("GET", "/api/launcher/manifest", down);
        QSignalSpy errors(updater.get(), &AutoUpdater::updateError);
        QSignalSpy startup(updater.get(), &AutoUpdater::startupUpdateAvailable);
        updater->checkAtStartup();
        QVERIFY(errors.wait(5000));
        // The retry has to be scheduled while the clock still reads 0. Only then does the jump
        // below make its answer late.
        QVERIFY(updater->startupRetryPending());

        // The retry runs once the start-up is over: its answer is late.
        dev->server().clearOverrides();
        publish("1.8.0");
        // One past the end of the window. The retry that is already waiting still runs, since its
        // timer does not depend on this clock.
        clock = window + 1;
        QTRY_VERIFY(updater->updateAvailable());
        QCOMPARE(updater->latestVersion(), "1.8.0");
        QTest::qWait(50);
        // The update is known, which is what the banner shows, but the popup signal has not been
        // sent.
        QCOMPARE(startup.count(), 0);
        QVERIFY(!updater->startupRetryPending());

        // A failure after the start-up schedules nothing more.
        AutoUpdater late;
        qint64 lateClock = 0;
        late.setClock([&lateClock] { return lateClock; });
        late.setPeriodicTimeUnit(10);
        // The override was cleared for the updater above and is needed once more for the failure
        // of this one.
        dev->server().setOverride("GET", "/api/launcher/manifest", down);
        QSignalSpy lateErrors(&late, &AutoUpdater::updateError);
        QSignalSpy lateStartup(&late, &AutoUpdater::startupUpdateAvailable);
        late.checkAtStartup();
        // Set after the request was sent but before the event loop runs again, so the request
        // belongs to the start-up and its failure is handled after it.
        lateClock = window + 1;
        QVERIFY(lateErrors.wait(5000));
        QVERIFY(!late.startupRetryPending());
        // Nor does a later check that finds the update open the popup.
        dev->server().clearOverrides();
        late.checkForUpdate();
        QTRY_VERIFY(late.updateAvailable());
        QTest::qWait(50);
        // The user's check finds the update for this updater as well, and the start-up check that
        // failed before it does not turn that into a popup.
        QCOMPARE(lateStartup.count(), 0);
    }

    void verifiedInstallerStartsWithSwitchesAndLauncherQuits()
    {
        publish("1.8.0");
        check();
        // Created before the download, since the signal comes as soon as the digest has matched.
        QSignalSpy ready(updater.get(), &AutoUpdater::updateReady);
        download();
        QCOMPARE(updater->updateState(), "ready");
        const QString path = installerFile("1.8.0");
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.first().first().toString(), path);
        QCOMPARE(updater->downloadProgress(), 1.0);
        // The owner alone may read, write and run the installer, and the folder is closed to other
        // users in the same way, so none of them can exchange the file while it waits.
        QCOMPARE(modeOf(path), 0700u);
        QCOMPARE(modeOf(AutoUpdater::downloadFolder()), 0700u);
        // A plain download ends at "ready" and starts nothing until it is asked to.
        QCOMPARE(starts->starts.size(), 0);

        updater->installAndRestart();
        // The last check before the start runs on a worker thread.
        QTRY_COMPARE(starts->starts.size(), 1);
        QCOMPARE(starts->starts[0].program, path);
        QCOMPARE(starts->starts[0].arguments,
                 (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}));
        QCOMPARE(starts->starts[0].workingDirectory, QString());
        // Compared without waiting: the launcher quits in the same step in which the start was
        // reported as successful.
        QCOMPARE(quits, 1);
    }

    void installerIsNotRunnableWhileDownloading()
    {
        publish("1.8.0", QByteArray(400000, 'i'));
        // The second value is the number of bytes after which the host stops sending, with -1 for
        // the whole file. Stopping at 100000 of 400000 keeps the download open while the test
        // looks at the file.
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, 100000});
        check();
        updater->downloadAndInstall();
        QCOMPARE(updater->updateState(), "downloading");
        // Has to come before the next comparison, because modeOf gives 0 for a missing file, which
        // would pass as "not runnable".
        QTRY_COMPARE(QFileInfo(installerFile("1.8.0")).size(), 100000);
        QCOMPARE(modeOf(installerFile("1.8.0")) & 0111, 0u);
        // A check does nothing now.
        updater->checkForUpdate();
        QTest::qWait(50);
        // The one request is from the check before the download. During a download checkForUpdate
        // sends nothing.
        QCOMPARE(dev->server().requestsTo("GET", "/api/launcher/manifest").size(), 1);
    }

    void mismatchNeverRunsTheInstaller_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("other digest") << sha("something else") << int(Mode::Normal) << "";
        // A manifest without a digest is treated like one that does not match, with a further line
        // in the log that names the reason.
        QTest::newRow("no digest") << "" << int(Mode::Normal)
                                   << "Update manifest carries no hash - refusing to run the "
                                      "downloaded file";
        // Here the manifest is right and the host delivers other bytes, so the digest has to be
        // taken from what arrived.
        QTest::newRow("wrong bytes from host") << "<real>" << int(Mode::WrongBytes) << "";
    }
    void mismatchNeverRunsTheInstaller()
    {
        QFETCH(QString, hash);
        QFETCH(int, mode);
        QFETCH(QString, logLine);
        LogCapture log;
        publish("1.8.0", kInstaller, hash);
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode(mode), -1});
        check();
        // The variant that would install at once is used on purpose: even then the mismatch has to
        // stop the start.
        download(/*now*/ true);
        QCOMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), "Downloaded update failed integrity check (hash mismatch)");
        QVERIFY(!QFileInfo::exists(installerFile("1.8.0")));
        QVERIFY(log.contains(
            QString::fromUtf8("Launcher update failed integrity check (hash mismatch) \xe2\x80\x94 "
                              "deleting ") +
            installerFile("1.8.0")));
        // Only the row without a digest expects the additional line.
        if (!logLine.isEmpty())
            QVERIFY(log.contains(logLine));
        // After the failure there is no verified installer left, so asking for the installation
        // starts nothing and the launcher stays open.
        updater->installAndRestart();
        QCOMPARE(starts->starts.size(), 0);
        QCOMPARE(quits, 0);
    }

    // No call of installAndRestart here: the wish to install is remembered during the download and
    // carried out once the digest has matched.
    void installNowStartsAtOnce()
    {
        publish("1.8.0");
        check();
        download(/*now*/ true);
        QTRY_COMPARE(starts->starts.size(), 1);
        QCOMPARE(quits, 1);
    }

    void installNowWithoutUpdateIsForgotten()
    {
        publish("1.7.3");
        check();
        QSignalSpy errors(updater.get(), &AutoUpdater::updateError);
        updater->downloadAndInstallNow();
        // The refusal comes within the call itself, so nothing is awaited.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), "No update available");
        QCOMPARE(updater->updateState(), "idle");

        // A later plain download only downloads.
        publish("1.8.0");
        // The wish to install at once must have gone with the refusal. Had it been kept, this
        // plain download would start the installer and end the launcher without being asked.
        check();
        download();
        QCOMPARE(updater->updateState(), "ready");
        QCOMPARE(starts->starts.size(), 0);
        QCOMPARE(quits, 0);
    }

    void installerChangedOrGoneBeforeInstalling_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        const QString changed = "The downloaded update changed since it was checked. It was "
                                "deleted - please try again.";
        QTest::newRow("rewritten") << "rewrite" << changed;
        // The link leads to a file with the very bytes that were verified, so the digest alone
        // would accept it. It is refused because the path no longer names the file that was
        // checked.
        QTest::newRow("replaced by a link") << "link" << changed;
        // A missing file has its own text, as there is nothing to delete.
        QTest::newRow("removed") << "remove"
                                 << "Installer file not found on disk";
    }
    void installerChangedOrGoneBeforeInstalling()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        publish("1.8.0");
        check();
        download();
        const QString path = installerFile("1.8.0");
        QTemporaryDir elsewhere;
        if (change == "rewrite") {
            // Writes into the same file, so that its path and permissions stay and only the bytes
            // differ.
            touch(path, "#!/bin/sh\necho evil\n");
        } else if (change == "link") {
            touch(elsewhere.filePath("evil"), kInstaller);
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(elsewhere.filePath("evil"), path));
        } else {
            QVERIFY(QFile::remove(path));
        }
        updater->installAndRestart();
        // The installer is checked once more on a worker thread after installAndRestart has
        // returned, so the error has to be awaited.
        QTRY_COMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), error);
        QCOMPARE(starts->starts.size(), 0);
        QCOMPARE(quits, 0);
        // The function exists follows links and would report a link without a target as absent,
        // hence the second question.
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
        // Removing the changed installer takes away the link itself and leaves the file it led to.
        if (change == "link")
            QVERIFY(QFileInfo::exists(elsewhere.filePath("evil")));
    }

    void installerThatCannotStart()
    {
        // The start is still recorded but reported as failed.
        starts->result = false;
        publish("1.8.0");
        check();
        download();
        updater->installAndRestart();
        QTRY_COMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), "Could not start the installer");
        // The launcher quits only after a successful start; otherwise the user would be left with
        // neither launcher nor installer.
        QCOMPARE(quits, 0);
    }

    void unsafeManifestValuesAreRefused_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QJsonValue>("size");
        // An undefined value means that the test leaves the field out of the manifest.
        const QJsonValue none(QJsonValue::Undefined);
        // The version becomes part of the installer's file name. With slashes and ".." in it the
        // path would lead out of the download folder.
        QTest::newRow("version with slash") << "1.8.0/../../../evil"
                                            << "<host>" << none;
        QTest::newRow("version with blank") << "1.8.0 beta"
                                            << "<host>" << none;
        QTest::newRow("plain http elsewhere") << "1.8.0"
                                              << "http://example.com/setup" << none;
        // The address has to lead to a server; a local file is not accepted as the source of an
        // installer.
        QTest::newRow("file address") << "1.8.0"
                                      << "file:///tmp/setup" << none;
    }
    void unsafeManifestValuesAreRefused()
    {
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QJsonValue, size);
        files->addFile("launcher/setup", kInstaller);
        // Built by hand because publish would set an address and a size of its own.
        QJsonObject manifest{{"version", version},
                             {"file_url", url == "<host>" ? files->fileUrl("launcher/setup") : url},
                             {"file_hash", sha(kInstaller)}};
        if (!size.isUndefined())
            manifest.insert("file_size", size);
        files->setLauncherManifest("stable", manifest);
        check();
        // The check still reports the update, even for "1.8.0/../../../evil". The values are
        // examined when the download is asked for.
        QVERIFY(updater->updateAvailable());
        QSignalSpy errors(updater.get(), &AutoUpdater::updateError);
        updater->downloadAndInstallNow();
        // Refused within the call, before a request is sent or a file is created.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
                 "The update information from the server is not valid.");
        QCOMPARE(updater->updateState(), "error");
        // Gives a request that should not have been sent the time to reach the server, so that the
        // count of 0 means something.
        QTest::qWait(50);
        QCOMPARE(dev->server().requestsTo("GET", "/files/launcher/setup").size(), 0);
        // This holds whether the folder is empty or was never created, since a missing folder
        // lists nothing.
        QCOMPARE(
            QDir(AutoUpdater::downloadFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
    }

    // A check that was sent before the download began must not change the
    // installer in use when its answer comes late.
    void lateCheckAnswerLeavesTheInstallerAlone_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("while downloading") << true;
        QTest::newRow("while ready") << false;
    }
    void lateCheckAnswerLeavesTheInstallerAlone()
    {
        QFETCH(bool, stalled);
        publish("1.8.0", QByteArray(300000, 'i'));
        check();
        DevOverride slow;
        // The answer to the second check is held back for 400 ms, long enough for the download of
        // 1.8.0 to begin in between.
        slow.delayMs = 400;
        dev->server().setOverride("GET", "/api/launcher/manifest", slow);
        publish("1.9.0");
        updater->checkForUpdate();
        // A host that stops after 1000 bytes keeps this row in "downloading" until the answer
        // arrives. In the other row the 300000 bytes are complete by then.
        if (stalled)
            files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, 1000});
        updater->downloadAndInstall();
        QTRY_COMPARE(dev->server().requestsTo("GET", "/api/launcher/manifest").size(), 2);
        // Longer than the delay of 400 ms, so the late answer naming 1.9.0 has arrived before the
        // comparisons.
        QTest::qWait(700);
        QCOMPARE(updater->latestVersion(), "1.8.0");
        QCOMPARE(updater->updateState(), stalled ? "downloading" : "ready");
        // The path must still name the verified 1.8.0, or a later installation would look for a
        // file that was never fetched.
        if (!stalled)
            QCOMPARE(updater->installerPath(), installerFile("1.8.0"));
    }

    // The installer may be no larger than the manifest names it: a host that
    // announces more, or sends without end, fails the download, which
    // leaves no file. A manifest without a size is bounded by the ceiling
    // alone.
    void installerBeyondItsNamedSize_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QJsonValue>("size");
        QTest::addColumn<bool>("refused");
        // The host has 300000 bytes to send where the manifest allows 100000.
        QTest::newRow("announced larger") << "files" << QJsonValue(100000) << true;
        // The body never ends, so the limit has to be applied to the bytes as they arrive.
        QTest::newRow("endless body") << "endless" << QJsonValue(100000) << true;
        QTest::newRow("no size named") << "files" << QJsonValue(QJsonValue::Undefined) << false;
    }
    void installerBeyondItsNamedSize()
    {
        QFETCH(QString, host);
        QFETCH(QJsonValue, size);
        QFETCH(bool, refused);
        const QByteArray installer(300000, 'i');
        files->addFile("launcher/setup", installer);
        DrippingServer::Plan plan;
        // Blocks of 65536 bytes are sent again and again: the second brings the total to 131072
        // and so past the 100000 named in the manifest.
        plan.body = QByteArray(64 * 1024, 'e');
        plan.endlessBody = true;
        DrippingServer endless(plan);
        QVERIFY(endless.isListening());
        QJsonObject manifest{
            {"version", "1.8.0"},
            {"file_url", host == "endless" ? endless.url() : files->fileUrl("launcher/setup")},
            {"file_hash", sha(installer)}};
        if (!size.isUndefined())
            manifest.insert("file_size", size);
        files->setLauncherManifest("stable", manifest);
        check();
        download();
        if (!refused) {
            QCOMPARE(updater->updateState(), "ready");
            return;
        }
        QCOMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), "The server sent more data than expected for this file.");
        // The part that has arrived is removed when the download ends, possibly a little after the
        // state has changed.
        QTRY_VERIFY(!QFileInfo::exists(installerFile("1.8.0")));
        if (host == "endless") {
            // The launcher gave up the connection: the host's answer ended.
            QVERIFY(endless.bodyBytesSent() > 100000);
            // Without the disconnection the host would go on sending to a launcher that has
            // already reported the error.
            QTRY_COMPARE(endless.connectionsClosed(), 1);
        }
        QCOMPARE(starts->starts.size(), 0);
    }

    // A "file_size" no real installer can have names no size: the update
    // goes ahead, bounded by the ceiling, and the digest still decides.
    // Without a size a host that sends without end is stopped at the
    // ceiling.
    void installerWithoutARealSizeIsBoundedByTheCeiling_data()
    {
        QTest::addColumn<QJsonValue>("size");
        QTest::newRow("no size") << QJsonValue(QJsonValue::Undefined);
        // Taken as a limit, 0 would refuse every installer. It counts as no size instead.
        QTest::newRow("size 0") << QJsonValue(0);
        QTest::newRow("size null") << QJsonValue(QJsonValue::Null);
        // The text names the right number, but only a JSON number counts as a size.
        QTest::newRow("size as text") << QJsonValue("300000");
        QTest::newRow("negative size") << QJsonValue(-1);
        // A file has a whole number of bytes, so a fraction is dropped like a missing size and not
        // rounded.
        QTest::newRow("fractional size") << QJsonValue(300000.5);
        QTest::newRow("size past every limit") << QJsonValue(1e300);
        QTest::newRow("size an object") << QJsonValue(QJsonObject{{"bytes", 300000}});
    }
    void installerWithoutARealSizeIsBoundedByTheCeiling()
    {
        QFETCH(QJsonValue, size);
        // The ceiling means something: the repair tool's for the same
        // installer, not the largest size a manifest may name.
        QCOMPARE(AutoUpdater().downloadCeiling(), repair::Run().sizeCap);
        // The repair program keeps this value in two places. With the comparison above, all three
        // are held to the same ceiling.
        QCOMPARE(repair::Run().sizeCap, repair::RepairContext().sizeCap);
        const QByteArray installer(300000, 'i');
        files->addFile("launcher/setup", installer);
        QJsonObject manifest{{"version", "1.8.0"},
                             {"file_url", files->fileUrl("launcher/setup")},
                             {"file_hash", sha(installer)}};
        if (!size.isUndefined())
            manifest.insert("file_size", size);
        files->setLauncherManifest("stable", manifest);
        check();
        download();
        QCOMPARE(updater->updateState(), "ready");
        QCOMPARE(updater->installerPath(), installerFile("1.8.0"));

        // The digest is still required.
        freshUpdater();
        manifest.insert("file_hash", sha("another installer"));
        // Another version gives another file name, so the verified 1.8.0 that is still in the
        // folder cannot be mistaken for the result of this download.
        manifest.insert("version", "1.8.1");
        files->setLauncherManifest("stable", manifest);
        check();
        download();
        QCOMPARE(updater->updateState(), "error");
        QVERIFY(!QFileInfo::exists(installerFile("1.8.1")));

        // A host that sends without end stops at the ceiling.
        DrippingServer::Plan plan;
        plan.body = QByteArray(64 * 1024, 'e');
        plan.endlessBody = true;
        DrippingServer endless(plan);
        QVERIFY(endless.isListening());
        manifest.insert("file_url", endless.url());
        manifest.insert("version", "1.8.2");
        files->setLauncherManifest("stable", manifest);
        freshUpdater();
        // The ceiling belongs to the single updater and is set after the new one is made. With
        // blocks of 65536 bytes it is passed during the fourth: three make 196608, four make
        // 262144.
        updater->setDownloadCeiling(200000);
        check();
        download();
        QCOMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), "The server sent more data than expected for this file.");
        QTRY_COMPARE(endless.connectionsClosed(), 1);
        QVERIFY(endless.bodyBytesSent() > 200000);
        QTRY_VERIFY(!QFileInfo::exists(installerFile("1.8.2")));
        QCOMPARE(starts->starts.size(), 0);
    }

    void downloadFailureLeavesNoInstallerFile()
    {
        publish("1.8.0", QByteArray(300000, 'i'));
        // The host closes the connection part of the way through the 300000 bytes.
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::DropMidFile, -1});
        check();
        download(/*now*/ true);
        QCOMPARE(updater->updateState(), "error");
        // The text comes from the network layer and may differ, so it only has to be there.
        QVERIFY(!updater->lastError().isEmpty());
        QTRY_VERIFY(!QFileInfo::exists(installerFile("1.8.0")));
        QCOMPARE(starts->starts.size(), 0);

        // A stalled host ends the download too.
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, 1000});
        // The limit counts the time without new data, not the whole download. The text gives it in
        // full seconds, rounded up, so 300 ms reads as 1.
        updater->setDownloadIdleTimeout(300);
        download();
        QCOMPARE(updater->lastError(), "The download stalled: no data arrived for 1 seconds.");
    }

    // The installer's download as a job of the common shape: how its run
    // ends, with the text the updater shows, and that no ending but a match
    // leaves a file.
    void installerDownloadAtEachOutcome_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Job::Status>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("verified") << "<real>" << int(Mode::Normal) << Job::Status::Succeeded
                                  << QString();
        QTest::newRow("other digest")
            << sha("something else") << int(Mode::Normal) << Job::Status::Failed
            << "Downloaded update failed integrity check (hash mismatch)";
        // The mark "<network>" stands for a text that is not compared word by word.
        QTest::newRow("cut short")
            << "<real>" << int(Mode::DropMidFile) << Job::Status::Failed << "<network>";
    }
    void installerDownloadAtEachOutcome()
    {
        QFETCH(QString, hash);
        QFETCH(int, mode);
        QFETCH(Job::Status, status);
        QFETCH(QString, failure);
        publish("1.8.0", QByteArray(300000, 'i'), hash);
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode(mode), -1});
        check();
        updater->downloadAndInstall();
        // The run exists as soon as downloadAndInstall has returned. It belongs to the updater, so
        // the test only looks at it.
        InstallerDownload *run = updater->installerDownload();
        QVERIFY(run);
        QCOMPARE(run->status(), Job::Status::Running);
        // Connected before the event loop runs again, so the end of the run cannot be missed.
        QSignalSpy ended(run, &Job::ended);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(run->status(), status);
        if (failure == "<network>")
            QVERIFY(!run->failureText().isEmpty());
        else
            QCOMPARE(run->failureText(), failure);
        // The updater passes on the run's own text, and has done so by the time the end is seen
        // here.
        QCOMPARE(updater->lastError(), run->failureText());
        QCOMPARE(updater->updateState(), status == Job::Status::Succeeded ? "ready" : "error");
        // A run gives out the path only after a match, so that nobody can start a file that was
        // not verified.
        QCOMPARE(run->installerPath(),
                 status == Job::Status::Succeeded ? installerFile("1.8.0") : QString());
        QTRY_COMPARE(QFileInfo::exists(installerFile("1.8.0")), status == Job::Status::Succeeded);
        if (status == Job::Status::Succeeded)
            QCOMPARE(run->doneAmount(), run->totalAmount());
    }

    // Cancelled while the installer arrives: the run ends so and leaves no
    // file.
    void installerDownloadCancelled()
    {
        const QByteArray installer(300000, 'i');
        publish("1.8.0", installer);
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, 100000});
        // The run is used without the updater here, so the test provides the folder itself.
        QVERIFY(QDir().mkpath(AutoUpdater::downloadFolder()));
        // The digest is the right one, so nothing but the cancel can keep this run from
        // succeeding.
        InstallerDownload run({files->fileUrl("launcher/RerideDudaRuvedidiSetup-1.8.0"),
                               AutoUpdater::installerFileName("1.8.0"), sha(installer)});
        QSignalSpy ended(&run, &Job::ended);
        run.start();
        QTRY_COMPARE(QFileInfo(installerFile("1.8.0")).size(), 100000);
        // Progress reaches this thread after the bytes reach the disk.
        QTRY_COMPARE(run.doneAmount(), 100000);
        QCOMPARE(run.status(), Job::Status::Running);
        run.cancel();
        // The status and the signal change within the call, while the file goes a little later,
        // once the transfer has stopped.
        QCOMPARE(run.status(), Job::Status::Cancelled);
        QCOMPARE(ended.count(), 1);
        QTRY_VERIFY(!QFileInfo::exists(installerFile("1.8.0")));
        // The transfer winds down after the cancel and must not report a second end.
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(run.installerPath(), QString());
    }

    void downloadRemovesOtherInstallers()
    {
        const QString folder = AutoUpdater::downloadFolder();
        touch(folder + "/RerideDudaRuvedidiSetup-1.7.0");
        // Has the name of the installer to be fetched but other bytes, so the download must
        // replace it and not add to it.
        touch(folder + "/RerideDudaRuvedidiSetup-1.8.0", "old copy");
        touch(folder + "/game_3_data.pak");
        publish("1.8.0");
        check();
        download();
        // Only names of installers are cleared: the game's file in the same folder stays. QDir
        // sorts without regard to case, which puts it first.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"game_3_data.pak", "RerideDudaRuvedidiSetup-1.8.0"}));
    }

    void leftoverInstallers()
    {
        const QString folder = AutoUpdater::downloadFolder();
        // Four names go: 1.7.0 and the running 1.7.3, with or without an ending, and the older
        // naming in any case of letters. The installer of 1.8.0 is newer than the running launcher
        // and stays, as does "custom", which names no version.
        for (const char *name : {"RerideDudaRuvedidiSetup-1.7.0", "RerideDudaRuvedidiSetup-1.7.3",
                                 "RerideDudaRuvedidiSetup-1.7.0.exe", "quarns_update_1.2.EXE",
                                 "RerideDudaRuvedidiSetup-1.8.0", "RerideDudaRuvedidiSetup-custom"})
            touch(folder + "/" + name);
        // A folder is left alone even though its name reads like an old installer.
        QDir().mkpath(folder + "/RerideDudaRuvedidiSetup-1.0");
        LogCapture log;
        updater->removeLeftoverInstallers();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"RerideDudaRuvedidiSetup-1.0", "RerideDudaRuvedidiSetup-1.8.0",
                              "RerideDudaRuvedidiSetup-custom"}));
        QVERIFY(log.contains("Removed installer left over from an update: "
                             "RerideDudaRuvedidiSetup-1.7.3"));

        // The folder goes when nothing else is left in it.
        QDir(folder).removeRecursively();
        touch(folder + "/RerideDudaRuvedidiSetup-1.0.0");
        updater->removeLeftoverInstallers();
        QVERIFY(!QFileInfo::exists(folder));
        // Without a folder there is nothing to do, as on a start after no update at all.
        updater->removeLeftoverInstallers();
    }

    // The user's launcher in another login session may be fetching an
    // installer of another version than this launcher's, or keep one to be
    // started: a start leaves every installer a launcher holds, and takes it
    // at a later start once nobody holds it.
    void leftoverInstallersHeldElsewhereStay()
    {
        const QString folder = AutoUpdater::downloadFolder();
        const QStringList names{"RerideDudaRuvedidiSetup-1.7.0", "RerideDudaRuvedidiSetup-1.7.1",
                                "RerideDudaRuvedidiSetup-1.7.2"};
        for (const QString &name : names)
            touch(folder + "/" + name, name.toUtf8());
        // The other launcher, a process of its own.
        QProcess other;
        // The flock program takes the lock, or fails at once if it cannot, and keeps it while its
        // command runs. With --close the command does not inherit the lock, so killing flock alone
        // releases it. The command waits in cat, whose input QProcess keeps open.
        other.start("flock", {"--nonblock", "--close", folder + "/" + names[0], "sh", "-c",
                              "echo held; exec cat"});
        // The word is printed only after the lock was taken, so reading it shows that the file is
        // held before the removal begins.
        QVERIFY(other.waitForReadyRead(20000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
        // Held by this process too, as a download of its own holds its file.
        auto held = HeldFile::hold(folder + "/" + names[1]);
        QVERIFY(held);

        LogCapture log;
        updater->removeLeftoverInstallers();
        // The first two are held, one by the other process and one by this one. Only 1.7.2 is free
        // and goes.
        QCOMPARE(QDir(folder).entryList(QDir::Files), names.mid(0, 2));
        for (const QString &name : names.mid(0, 2)) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Each file holds its own name, which shows that trying the lock has not emptied or
            // rewritten it.
            QCOMPARE(file.readAll(), name.toUtf8());
            QVERIFY(log.contains("Installer kept, a launcher holds it: " + name));
        }
        QVERIFY(log.contains("Removed installer left over from an update: " + names[2]));

        other.kill();
        // The lock ends with the process, so its end is awaited before the next start is played.
        QVERIFY(other.waitForFinished(20000));
        held.reset();
        freshUpdater();
        updater->removeLeftoverInstallers();
        // Both are free now, and with the last of them the folder goes too.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The installer this launcher fetched stays held once it is there, while
    // it waits to be started: the start of the user's launcher in another
    // session leaves it. Started or dropped (a cancel, a file that does not
    // match, the launcher's end), nobody holds it.
    void fetchedInstallerIsHeldUntilDropped()
    {
        publish("1.8.0");
        check();
        download();
        QCOMPARE(updater->updateState(), "ready");
        const QString path = installerFile("1.8.0");
        QVERIFY(isHeld(path));
        // The same question another session's launcher asks at its start. Held means that the file
        // was left in place.
        QCOMPARE(removeUnlessHeld(path), LeftoverRemoval::Held);
        QVERIFY(QFileInfo(path).isFile());
        updater->installAndRestart();
        QTRY_COMPARE(starts->starts.size(), 1);
        QCOMPARE(starts->starts[0].program, path);
        // Let go as it starts: a file open for writing cannot be run.
        QVERIFY(!isHeld(path));
        freshUpdater();
        QVERIFY(!isHeld(path));
        // The start was only recorded, so the file is still there, and with no holder left it can
        // be taken away.
        QCOMPARE(removeUnlessHeld(path), LeftoverRemoval::Removed);

        // Cancelled while it arrives.
        const QByteArray installer(300000, 'i');
        publish("1.8.0", installer);
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, 100000});
        InstallerDownload run({files->fileUrl("launcher/RerideDudaRuvedidiSetup-1.8.0"),
                               AutoUpdater::installerFileName("1.8.0"), sha(installer)});
        run.start();
        // The host stops at this point, so the run is certain to be in the middle of the transfer
        // when the hold is looked at and the cancel comes.
        QTRY_COMPARE(QFileInfo(path).size(), 100000);
        QVERIFY(isHeld(path));
        run.cancel();
        QTRY_VERIFY(!QFileInfo::exists(path));
        // A file that does not exist counts as not held.
        QVERIFY(!isHeld(path));

        // A file that does not match.
        files->setBehaviour("launcher/RerideDudaRuvedidiSetup-1.8.0", {Mode::Normal, -1});
        InstallerDownload mismatch({files->fileUrl("launcher/RerideDudaRuvedidiSetup-1.8.0"),
                                    AutoUpdater::installerFileName("1.8.0"), sha("other")});
        QSignalSpy ended(&mismatch, &Job::ended);
        mismatch.start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QCOMPARE(mismatch.status(), Job::Status::Failed);
        // No waiting here, unlike after the cancel: on a mismatch the file is gone before the end
        // is reported.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!isHeld(path));
    }

    // A new download removes the installers no launcher holds, this
    // launcher's own earlier one too, and leaves the one the user's launcher
    // in another login session is fetching or keeps to be started.
    void downloadLeavesInstallersHeldElsewhere()
    {
        const QString folder = AutoUpdater::downloadFolder();
        const QString others = folder + "/RerideDudaRuvedidiSetup-1.7.5";
        touch(others, "the other's installer");
        touch(folder + "/RerideDudaRuvedidiSetup-1.7.0");
        QProcess other;
        other.start("flock", {"--nonblock", "--close", others, "sh", "-c", "echo held; exec cat"});
        QVERIFY(other.waitForReadyRead(20000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
        // Ends the other process also when a comparison fails and returns early. The guard is
        // declared after the process and therefore runs before it is destroyed.
        const auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished(20000);
        });

        publish("1.8.0");
        check();
        download();
        QCOMPARE(updater->updateState(), "ready");
        QVERIFY(isHeld(installerFile("1.8.0")));
        // The free 1.7.0 is gone and the held 1.7.5 has stayed, although both are older than the
        // fetched version.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"RerideDudaRuvedidiSetup-1.7.5", "RerideDudaRuvedidiSetup-1.8.0"}));

        // Fetched again (asked again while it waits to be started): this
        // launcher's own, held until then, is replaced.
        download();
        // The second download writes to the path this updater itself holds. It has to let go of
        // its own file first, or it would refuse itself as if another session were fetching it.
        QCOMPARE(updater->updateState(), "ready");
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"RerideDudaRuvedidiSetup-1.7.5", "RerideDudaRuvedidiSetup-1.8.0"}));
        QVERIFY(isHeld(installerFile("1.8.0")));
        QFile file(others);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Neither download has written to the other's file.
        QCOMPARE(file.readAll(), QByteArray("the other's installer"));
        QVERIFY(isHeld(others));
    }

    // The launcher in another login session fetches the same installer: the
    // download is refused with a text that says so, and the other's file
    // stays as it is, whether the updater or a run of its own asks.
    void refusedDownloadLeavesTheOthersInstaller()
    {
        const QString path = installerFile("1.8.0");
        touch(path, "the other's part");
        QProcess other;
        other.start("flock", {"--nonblock", "--close", path, "sh", "-c", "echo held; exec cat"});
        QVERIFY(other.waitForReadyRead(20000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
        const auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished(20000);
        });
        const QString refusal =
            "The file " + path + " is being downloaded by the launcher in another session.";
        // Asks for all three at once: the file is there, has its old content and is still locked
        // by the other process.
        const auto othersFileStays = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "the other's part" &&
                   isHeld(path);
        };

        publish("1.8.0");
        check();
        download();
        QCOMPARE(updater->updateState(), "error");
        QCOMPARE(updater->lastError(), refusal);
        QVERIFY(othersFileStays());

        // Made without the updater, to show that the refusal comes from the run itself and not
        // only from the updater around it.
        InstallerDownload run({files->fileUrl("launcher/RerideDudaRuvedidiSetup-1.8.0"),
                               AutoUpdater::installerFileName("1.8.0"), sha(kInstaller)});
        QSignalSpy ended(&run, &Job::ended);
        run.start();
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(run.status(), Job::Status::Failed);
        QCOMPARE(run.failureText(), refusal);

        // Tidying up after a failed run could come a little later. The wait makes sure that it
        // does not take the other's file either.
        QTest::qWait(50);
        QVERIFY(othersFileStays());
        // The hold is tried before the server is asked, so neither attempt has requested a single
        // byte of the installer.
        QVERIFY(dev->server()
                    .requestsTo("GET", "/files/launcher/RerideDudaRuvedidiSetup-1.8.0")
                    .isEmpty());
    }

    void repairProgram()
    {
        LogCapture log;
        const QString path = QCoreApplication::applicationDirPath() + "/RerideDudaRuvedidiRepair";
        QFile::remove(path);
        // The record names the folder this test program runs from, which makes it count as an
        // installed copy. Otherwise the repair would be refused before the tool is looked for.
        QVERIFY(TestInstallRecord::write(QCoreApplication::applicationDirPath()));
        auto unrecord = qScopeGuard([] { TestInstallRecord::remove(); });
        QVERIFY(updater->isInstalledCopy());
        QVERIFY(!updater->startRepair());
        QVERIFY(log.contains("Repair tool missing: " + path));

        touch(path, "#!/bin/sh\n");
        // The file lies next to the test program and would outlast the test, so it is removed also
        // when a comparison fails.
        auto remove = qScopeGuard([&] { QFile::remove(path); });
        QVERIFY(updater->startRepair());
        QCOMPARE(starts->starts.size(), 1);
        QCOMPARE(starts->starts[0].program, path);
        QCOMPARE(starts->starts[0].arguments, QStringList());
        QVERIFY(log.contains("Repair tool started"));
        // From here on starts are reported as failed, and startRepair passes that on to its
        // caller.
        starts->result = false;
        QVERIFY(!updater->startRepair());
        QVERIFY(log.contains("Could not start repair tool: " + path));
    }

    // A copy no installation record names (a build folder, say) is not
    // offered to the repair program, which would only refuse it.
    void repairOnlyForAnInstalledCopy()
    {
        LogCapture log;
        const QString path = QCoreApplication::applicationDirPath() + "/RerideDudaRuvedidiRepair";
        // The repair program is there, so the missing record is the only reason left for the
        // refusal.
        touch(path, "#!/bin/sh\n");
        auto remove = qScopeGuard([&] { QFile::remove(path); });
        TestInstallRecord::remove();
        QVERIFY(!updater->isInstalledCopy());
        const int before = int(starts->starts.size());
        QVERIFY(!updater->startRepair());
        QCOMPARE(int(starts->starts.size()), before);
        QVERIFY(log.contains("Repair not started: this launcher is not an installed one (" +
                             QCoreApplication::applicationDirPath() + ")"));

        // A record of another folder changes nothing.
        QVERIFY(TestInstallRecord::write(QCoreApplication::applicationDirPath() + "/elsewhere"));
        auto unrecord = qScopeGuard([] { TestInstallRecord::remove(); });
        QVERIFY(!updater->isInstalledCopy());
        QVERIFY(TestInstallRecord::write(QCoreApplication::applicationDirPath()));
        // With the right folder the same question is answered with yes, so the two refusals above
        // were about the record.
        QVERIFY(updater->isInstalledCopy());
    }

    // The real start: a recording script stands in for the installer.
    void realInstallerProcessGetsTheSwitches()
    {
        // Without the recorder, process starts are carried out again. It has to go before the
        // download, which starts the installer by itself.
        starts.reset();
        QTemporaryDir out;
        const QString record = out.filePath("args.txt");
        // The script writes each argument on a line of its own into a ".part" file and renames it
        // at the end. The record thus appears complete, and its existence is enough to wait for.
        const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" +
                                  QFile::encodeName(record) + ".part'; done\nmv '" +
                                  QFile::encodeName(record) + ".part' '" +
                                  QFile::encodeName(record) + "'\n";
        publish("1.8.0", script);
        check();
        download(/*now*/ true);
        QTRY_COMPARE(quits, 1);
        // The installer runs on its own after the launcher has quit, so its record may come later
        // than the quit.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n"));
    }
};

// The class with Q_OBJECT is declared in this source file, so the output of moc is included below
// it, where the class is known.
QUARNS_TEST_MAIN(TestAutoUpdater)
#include "tst_autoupdater.moc"
