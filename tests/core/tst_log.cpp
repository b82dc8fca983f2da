#include "TestEnvironment.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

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
        static const QRegularExpression shape(
            R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\] \[([A-Z]+)\] hello world$)");
        const auto m = shape.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(1), word);
    }

    // A server message must not be able to start a line of its own.
    void lineBreaksAreEscaped()
    {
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
        QTest::newRow("one byte below 2 MiB stays") << kLogRotateSize - 1 << false;
        QTest::newRow("exactly 2 MiB rotates") << kLogRotateSize << true;
        QTest::newRow("above 2 MiB rotates") << kLogRotateSize + 10 << true;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        QDir().mkpath(QFileInfo(logPath()).absolutePath());
        writeFile(logPath(), size, 'a');
        writeFile(logPath() + ".1", 5, 'o'); // an older backup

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
            QCOMPARE(current.size(), size + formatLogLine(LogLevel::Info, "after start").size() + 1);
        }
    }

    void appendsOneLinePerCall()
    {
        setUpLogFile();
        QFile::remove(logPath());
        logInfo("one");
        logWarning("two");
        logError("three");
        const QList<QByteArray> lines = readFile(logPath()).split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith("[INFO] one"));
        QVERIFY(lines[1].endsWith("[WARN] two"));
        QVERIFY(lines[2].endsWith("[ERROR] three"));
        QVERIFY(lines[3].isEmpty());
    }

    // A log file that cannot be opened never stops the program.
    void unwritableFileIsIgnored()
    {
        {
            QMutexLocker lock(&logMutex());
            logFilePath() = TestEnvironment::root() + "/no-such-dir/x.log";
        }
        logInfo("still fine");
        QVERIFY(!QFile::exists(TestEnvironment::root() + "/no-such-dir/x.log"));
    }
};

QUARNS_TEST_MAIN(TestLog)
#include "tst_log.moc"
