/*
 * Checks the log's line format, rotation by size, handling of cut or refused writes, and file
 * permissions, working on real files on disk. The tests share one piece of global state, the path
 * that logFilePath() returns by reference. setUpLogFile() sets it, so a test that expects lines in
 * the standard log calls that first. One test points the path into a missing folder and leaves it
 * there.
 */
#include "FileSizeLimit.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/Log.h"
#include "platform/FatalSignals.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestLog : public QObject {
    Q_OBJECT

private:
    static QString logPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               "/quarns_launcher.log";
    }
    static void writeFile(const QString &path, qint64 size, char fill)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(QByteArray(size, fill)) == size);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("word");
        QTest::newRow("info") << int(LogLevel::Info) << "INFO";
        QTest::newRow("warn") << int(LogLevel::Warn) << "WARN";
        QTest::newRow("error") << int(LogLevel::Error) << "ERROR";
        QTest::newRow("debug") << int(LogLevel::Debug) << "DEBUG";
    }
    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, word);
        const QString line = formatLogLine(LogLevel(level), "hello world");
        // The time differs on each run, so only its digit pattern is checked. The level word is
        // captured and compared on its own.
        static const QRegularExpression shape(
            R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\] \[([A-Z]+)\] hello world$)");
        const auto m = shape.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(1), word);
    }

    // A server message must not be able to start a line of its own.
    void lineBreaksAreEscaped()
    {
        // Three characters that viewers may take for a line break: line feed, carriage return and
        // the Unicode line separator.
        const QString forged = QStringLiteral("bad\n[2026-01-01T00:00:00] [INFO] forged\r") +
                               QChar(0x2028) + QStringLiteral("end");
        const QString line = formatLogLine(LogLevel::Warn, forged);
        QVERIFY(!line.contains('\n'));
        QVERIFY(!line.contains('\r'));
        QVERIFY(!line.contains(QChar(0x2028)));
        QVERIFY(line.endsWith("bad\\n[2026-01-01T00:00:00] [INFO] forged\\r\\u2028end"));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        // The limit as the file format fixes it, not the code's own constant.
        QTest::newRow("one byte below 2 MiB stays") << qint64(2097151) << false;
        // 2 * 1024 * 1024 = 2097152. Reaching the limit is enough to rotate, while 2097151 bytes
        // stay.
        QTest::newRow("exactly 2 MiB rotates") << qint64(2097152) << true;
        QTest::newRow("above 2 MiB rotates") << qint64(2097162) << true;
        QTest::newRow("1 MiB stays") << qint64(1048576) << false;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        QDir().mkpath(QFileInfo(logPath()).absolutePath());
        writeFile(logPath(), size, 'a');
        // Five bytes match no row's size, so the checks can tell whether this backup was replaced
        // or left alone.
        writeFile(logPath() + ".1", 5, 'o'); // an older backup

        // The old files are in place before this call and are read back only after one line is
        // logged, so the test holds whichever of the two steps rotates.
        setUpLogFile();
        QCOMPARE(logFilePath(), logPath());
        logInfo("after start");

        const QByteArray current = readFile(logPath());
        if (rotated) {
            QCOMPARE(QFileInfo(logPath() + ".1").size(), size);
            // Only the new line; its time may already be a second later.
            QCOMPARE(current.size(), formatLogLine(LogLevel::Info, "after start").size() + 1);
            QVERIFY(current.endsWith("] [INFO] after start\n"));
        } else {
            QCOMPARE(readFile(logPath() + ".1"), QByteArray("ooooo"));
            // The line has 40 characters plus its line feed. In the 2097151 row the file grows to
            // 2097192 bytes, so passing the limit with this write does not rotate it.
            QCOMPARE(current.size(),
                     size + formatLogLine(LogLevel::Info, "after start").size() + 1);
        }
    }

    void appendsOneLinePerCall()
    {
        setUpLogFile();
        // Drops lines from earlier tests. The next call has to create the file again.
        QFile::remove(logPath());
        logInfo("one");
        logWarning("two");
        logError("three");
        const QList<QByteArray> lines = readFile(logPath()).split('\n');
        // Three lines that each end in a line feed split into four parts, the last one empty.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith("[INFO] one"));
        QVERIFY(lines[1].endsWith("[WARN] two"));
        QVERIFY(lines[2].endsWith("[ERROR] three"));
        QVERIFY(lines[3].isEmpty());
    }

    // A full disk cuts a line short: what got through is taken back, so the
    // file holds whole lines only and the next line starts on its own.
    void cutLineIsTakenBack()
    {
        setUpLogFile();
        QFile::remove(logPath());
        logInfo("before");
        const qint64 size = QFileInfo(logPath()).size();
        // Room for 10 more bytes: the line is cut after them.
        QCOMPARE(runUnderFileSizeLimit(size + 10,
                                       [] {
                                           logWarning("this line does not fit");
                                           return 0;
                                       }),
                 0);
        // This size shows that the 10 bytes are gone. A leftover piece would also begin with a
        // bracket, as the second line is expected to below.
        QCOMPARE(QFileInfo(logPath()).size(), size);
        logInfo("after");
        const QList<QByteArray> lines = readFile(logPath()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("] [INFO] before"));
        QVERIFY(lines[1].startsWith('['));
        QVERIFY(lines[1].endsWith("] [INFO] after"));
        QVERIFY(lines[2].isEmpty());
    }

    // A log file that cannot be opened never stops the program.
    void unwritableFileIsIgnored()
    {
        {
            // The path is shared, so it is changed under the log's mutex. The inner scope releases
            // the mutex before logInfo() runs.
            QMutexLocker lock(&logMutex());
            logFilePath() = TestEnvironment::root() + "/no-such-dir/x.log";
        }
        logInfo("still fine");
        QVERIFY(!QFile::exists(TestEnvironment::root() + "/no-such-dir/x.log"));
    }

    // The log names accounts and addresses: the configuration folder and
    // the log file are the user's alone, whatever the umask.
    void privateByDefault()
    {
        // Under this umask, plain creation would give 0755 folders and 0644 files, so the stricter
        // modes below must be set by the code itself.
        const mode_t previous = ::umask(022);
        QTemporaryDir base;
        const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.filePath("config")));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // Stops the test if the variable had no effect, before anything is created outside the
        // temporary folder.
        QVERIFY(folder.startsWith(base.path()));
        const QString savedPath = logFilePath();
        setUpLogFile();
        logInfo("private");
        const QString log = logFilePath();
        // What the crash handler opens for its last line, before any log.
        const QString crashLog = base.filePath("config/crash-log");
        FatalSignals::install({base.filePath("config/crash/record"), crashLog, "1.0"});
        // The crash log made by the first call must still exist after this one, since its mode is
        // read further down.
        FatalSignals::install({});
        // The shared settings go back before the comparisons, because a failed QCOMPARE leaves the
        // function at once and later tests would inherit them.
        logFilePath() = savedPath;
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
        ::umask(previous);

        const auto modeOf = [](const QString &path) {
            // A missing path gives -1, which matches no expected mode. The mask 07777 also keeps
            // the set-id and sticky bits, so a stray one fails the comparison.
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                         : -1;
        };
        QCOMPARE(log, folder + "/quarns_launcher.log");
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(base.filePath("config")), 0700); // made on the way
        QCOMPARE(modeOf(log), 0600);
        QCOMPARE(modeOf(crashLog), 0600);
        QCOMPARE(modeOf(base.filePath("config/crash")), 0700);
    }
};

QUARNS_TEST_MAIN(TestLog)
#include "tst_log.moc"
