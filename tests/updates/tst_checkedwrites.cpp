#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "core/StoredCredentials.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "platform/AtomicFile.h"
#include "platform/AutostartEntry.h"
#include "services/InstallMarker.h"
#include "updates/GameFilePlacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace {

const QByteArray kHistoryKey(32, 'k');
// The files may grow to this size; every new content below is larger.
constexpr long long kLimit = 4096;
const int kBig = 8000;

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// What a child's write reported: 0 failed at the file-size limit (and
// named it so, not as a full disk), 1 reported success, 3 failed for another
// reason.
int outcome(bool written, const FileWriteError &error)
{
    if (written)
        return 1;
    return error.isSizeLimit() && !error.isDiskFull() ? 0 : 3;
}

} // namespace

// Every file the launcher writes, written past the session's file-size limit
// (which cuts a write short and then refuses it, as a full disk does): the
// write reports failure, the old file stays byte for byte, no temporary file
// is left, and the log (or the error handed back) names the reason.
class TestCheckedWrites : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }
    void cleanup()
    {
        folder.reset();
        AutostartEntry::remove();
        if (qEnvironmentVariableIsSet("QUARNS_CONFIG")) {
            qunsetenv("QUARNS_CONFIG");
            Config::instance().load(QStringLiteral(":/no-defaults.json"));
        }
    }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("configuration") << "configuration";
        QTest::newRow("install marker") << "install marker";
        QTest::newRow("placed game file") << "placed game file";
        QTest::newRow("autostart entry") << "autostart entry";
        QTest::newRow("chat history") << "chat history";
        QTest::newRow("messenger device file") << "messenger device file";
        QTest::newRow("stored sign-in") << "stored sign-in";
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QString, writer);
        LogCapture log;
        const QString reason = qt_error_string(EFBIG);
        QString path;
        // The child's write; its exit code is outcome().
        std::function<int()> writeBig;
        // A line of the log that names the reason (empty: the writer hands
        // the reason to its caller, which logs it; the child checks it).
        QString logged;

        if (writer == "configuration") {
            path = folder->filePath("config/launcher_config.json");
            qputenv("QUARNS_CONFIG", path.toUtf8());
            Config &config = Config::instance();
            config.load(folder->filePath("no-defaults.json"));
            config.setGameInstallDir(1, "/games/one");
            QVERIFY(config.finishSaving(20000));
            QVERIFY(!config.hasUnsavedChanges());
            writeBig = [&config, path] {
                config.setGameInstallDir(2, "/games/" + QString(kBig, 'x'));
                FileWriteError error;
                const bool saved = config.save(&error);
                // The change stays in memory for the next save, and the
                // settings say why it is not on disk.
                if (!saved &&
                    (!config.hasUnsavedChanges() || config.lastSaveError().code != error.code ||
                     config.saveError() !=
                         path + ": the file is larger than this session may write"))
                    return 4;
                return outcome(saved, error);
            };
            logged = "Cannot write config file: " + path + " (" + reason + ")";
        } else if (writer == "install marker") {
            path = folder->filePath(installMarkerFileName());
            QVERIFY(writeInstallMarker(folder->path(), 7, "1.0"));
            writeBig = [this] {
                FileWriteError error;
                return outcome(writeInstallMarker(folder->path(), 7, QString(kBig, '9'), &error),
                               error);
            };
        } else if (writer == "placed game file") {
            // Only a copy across file systems writes; a rename cannot be cut.
            const QString other = "/dev/shm";
            if (!QFileInfo(other).isDir() || !QFileInfo(other).isWritable() ||
                deviceOf(other) == deviceOf(folder->path()))
                QSKIP("no second file system to download to");
            auto downloads = std::make_shared<QTemporaryDir>(other + "/checked-writes-XXXXXX");
            QVERIFY(downloads->isValid());
            const QString source = downloads->filePath("game_7_Game.exe");
            writeFile(source, QByteArray(kBig, 'n'));
            path = folder->filePath("Game.exe");
            writeFile(path, "the game as it was");
            writeBig = [source, this, downloads] {
                FileWriteError error;
                const std::atomic_bool cancelled{false};
                const bool placed =
                    moveIntoPlace(source, folder->filePath("Game.exe"), cancelled, &error);
                // The download stays for another try.
                if (!placed && !QFileInfo::exists(source))
                    return 4;
                return outcome(placed, error);
            };
            logged = "Could not move " + source + " to " + path + ": " + reason;
        } else if (writer == "autostart entry") {
            path = AutostartEntry::filePath();
            QVERIFY(AutostartEntry::writeCommand("\"/opt/old/RerideDudaRuvedidi\" --autostart"));
            writeBig = [] {
                FileWriteError error;
                return outcome(AutostartEntry::writeCommand(
                                   "\"/opt/" + QString(kBig, 'x') + "\" --autostart", &error),
                               error);
            };
        } else if (writer == "chat history") {
            path = folder->filePath("chats/9.bin");
            QVERIFY(MessengerHistory::writeFile(path, "{\"v\":1,\"peer\":9,\"entries\":[]}",
                                                kHistoryKey));
            writeBig = [path] {
                const QByteArray json =
                    "{\"v\":1,\"peer\":9,\"entries\":[],\"pad\":\"" + QByteArray(kBig, 'p') + "\"}";
                FileWriteError error;
                return outcome(MessengerHistory::writeFile(path, json, kHistoryKey, &error), error);
            };
            // The history's flush logs it (tst_messengerhistory).
        } else if (writer == "stored sign-in") {
            path = storedSessionPath();
            QVERIFY(storeSession("the stored token"));
            writeBig = [] { return storeSession(QString(kBig, 't')) ? 1 : 0; };
            logged = "Could not write the stored session: " + path + ": " + reason;
        } else {
            path = folder->filePath("device.bin");
            QVERIFY(MessengerCrypto::writeDeviceFile(folder->path(), QByteArray(100, 'd')));
            writeBig = [this, path] {
                QString error;
                if (MessengerCrypto::writeDeviceFile(folder->path(), QByteArray(kBig, 'D'), &error))
                    return 1;
                return error == "cannot write " + path ? 0 : 3;
            };
            logged = "Messenger: cannot write the device file: " + path + ": " + reason;
        }

        const QByteArray before = readFile(path);
        QVERIFY(before != "<missing>");
        const mode_t beforeMode = modeOf(path);
        const QStringList entries = entriesOf(QFileInfo(path).absolutePath());
        QVERIFY2(QFileInfo(log.path()).size() < kLimit / 2, "the log must stay writable");

        QCOMPARE(runUnderFileSizeLimit(kLimit, writeBig), 0);

        QCOMPARE(readFile(path), before);
        QCOMPARE(modeOf(path), beforeMode);
        QCOMPARE(entriesOf(QFileInfo(path).absolutePath()), entries);
        if (!logged.isEmpty())
            QVERIFY2(log.messages().contains(logged), qPrintable(log.messages().join('\n')));

        // With room again, the same write goes through.
        QCOMPARE(writeBig(), 1);
        QVERIFY(readFile(path) != before);
        QCOMPARE(entriesOf(QFileInfo(path).absolutePath()), entries);
    }

    // A new file gets the usual mode, an old one keeps its own, and the
    // messenger's are the user's alone; a link in place of the target is
    // followed, not replaced.
    void modesAndLinks()
    {
        const QString path = folder->filePath("settings.json");
        QVERIFY(writeFileAtomically(path, "one"));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(modeOf(path), 0666 & ~mask);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(writeFileAtomically(path, "two"));
        QCOMPARE(readFile(path), "two");
        QCOMPARE(modeOf(path), 0640u);

        AtomicWriteOptions ownerOnly;
        ownerOnly.ownerOnly = true;
        QVERIFY(writeFileAtomically(path, "three", nullptr, ownerOnly));
        QCOMPARE(modeOf(path), 0600u);

        const QString link = folder->filePath("link.json");
        QVERIFY(QFile::link(path, link));
        QVERIFY(writeFileAtomically(link, "four"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(path), "four");

        // A folder that is not there: the reason says so.
        FileWriteError error;
        QVERIFY(!writeFileAtomically(folder->filePath("missing/file"), "x", &error));
        QCOMPARE(error.code, ENOENT);
        QCOMPARE(error.reason, qt_error_string(ENOENT));
        QVERIFY(!error.isDiskFull());
        QCOMPARE(describeWriteFailure("/x/y", error), "/x/y: " + qt_error_string(ENOENT));
    }

    // A file of the launcher's own that another program could aim elsewhere
    // with a link: the link is replaced by the file, and the file it named
    // keeps its bytes and its mode.
    void linkReplacedWhenAsked()
    {
        const QString victim = folder->filePath("victim.txt");
        QVERIFY(writeFileAtomically(victim, "precious"));
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        const QString link = folder->filePath("record.json");
        QVERIFY(QFile::link(victim, link));

        AtomicWriteOptions options;
        options.replaceLink = true;
        options.ownerOnly = true;
        AtomicFileWriter writer(link, options);
        QCOMPARE(writer.targetPath(), link);
        QVERIFY(writer.open() && writer.write("record") && writer.commit());
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), "record");
        QCOMPARE(modeOf(link), 0600u);
        QCOMPARE(readFile(victim), "precious");
        QCOMPARE(modeOf(victim), 0644u);

        // Without ownerOnly the new file takes the usual mode, not the mode
        // of the file a link named.
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0604) == 0);
        QVERIFY(QFile::remove(link) && QFile::link(victim, link));
        AtomicWriteOptions plain;
        plain.replaceLink = true;
        QVERIFY(writeFileAtomically(link, "again", nullptr, plain));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(modeOf(link), 0666 & ~mask);
        QCOMPARE(modeOf(victim), 0604u);
        QCOMPARE(readFile(victim), "precious");
    }

    // The last step can fail too: a folder with something in it where the
    // file goes cannot be replaced. That is a failure with its reason, the
    // folder stays as it was and no temporary file is left.
    void failedReplaceIsAFailure()
    {
        const QString path = folder->filePath("settings.json");
        QVERIFY(QDir().mkpath(path + "/inside"));
        FileWriteError error;
        QVERIFY(!writeFileAtomically(path, "new", &error));
        QCOMPARE(error.code, EISDIR);
        QCOMPARE(error.reason, qt_error_string(EISDIR));
        QVERIFY(!error.isDiskFull());
        QCOMPARE(entriesOf(folder->path()), QStringList{"settings.json"});
        QCOMPARE(entriesOf(path), QStringList{"inside"});

        AtomicFileWriter writer(path);
        QVERIFY(writer.open());
        QVERIFY(writer.write("new"));
        QVERIFY(!writer.commit());
        QCOMPARE(writer.error().code, EISDIR);
        QVERIFY(!writer.commit());
        QCOMPARE(entriesOf(folder->path()), QStringList{"settings.json"});
        QVERIFY(QFileInfo(path).isDir());
    }

    // The hook before the replacement sees the new file complete and the old
    // one still in place; a cancelled writer leaves nothing.
    void beforeReplaceAndCancel()
    {
        const QString path = folder->filePath("device.bin");
        writeFile(path, "old");
        QByteArray seen;
        AtomicWriteOptions options;
        options.beforeReplace = [&] { seen = readFile(path); };
        QVERIFY(writeFileAtomically(path, "new", nullptr, options));
        QCOMPARE(seen, "old");
        QCOMPARE(readFile(path), "new");

        {
            AtomicFileWriter writer(path);
            QVERIFY(writer.open());
            QVERIFY(writer.write("half"));
            QCOMPARE(entriesOf(folder->path()).size(), 2);
        }
        QCOMPARE(entriesOf(folder->path()), QStringList{"device.bin"});
        QCOMPARE(readFile(path), "new");
    }
};

QUARNS_TEST_MAIN(TestCheckedWrites)
#include "tst_checkedwrites.moc"
