/*
 * Checks the decisions made around program start: which UI scale applies, what gets logged or
 * warned about it, when deferred work runs, and whether the autostart flag is present. The scale
 * tests are table-driven, with each _data slot filling rows that the slot of the same name fetches
 * one at a time. The first-frame tests instead drive a small QObject whose property and change
 * signal stand for the window, and count how often the callback ran.
 */
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/Startup.h"

#include <QDir>
#include <QFile>

// Stands in for the main window's `firstFrameShown`.
class FrameWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool firstFrameShown READ shown NOTIFY shownChanged)
public:
    bool shown() const { return m_shown; }
    void setShown(bool shown)
    {
        // Setting the same value again emits nothing, so a test that wants a second signal must go
        // through false first.
        if (shown == m_shown)
            return;
        // The field changes before the signal goes out, so a directly connected slot that reads
        // the property sees the new value.
        m_shown = shown;
        Q_EMIT shownChanged();
    }
Q_SIGNALS:
    void shownChanged();

private:
    bool m_shown = false;
};

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scaleFactor_data()
    {
        QTest::addColumn<QByteArray>("qtScale");
        QTest::addColumn<QByteArray>("vevScale");
        // A setting of 0.0 means no scale was chosen: where it is consulted, the expected result
        // is empty.
        QTest::addColumn<double>("setting");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("settingRead");
        // An empty result leaves Qt's own variable in force, although 1.5 and 1.25 are both on
        // offer.
        QTest::newRow("QT_SCALE_FACTOR wins")
            << QByteArray("2") << QByteArray("1.5") << 1.25 << QByteArray() << false;
        QTest::newRow("VEV_UI_SCALE")
            << QByteArray() << QByteArray("1.5") << 0.0 << QByteArray("1.5") << false;
        // 0.4 is rejected rather than raised to a minimum, so the choice falls through to the
        // setting, 1.25.
        QTest::newRow("VEV too small")
            << QByteArray() << QByteArray("0.4") << 1.25 << QByteArray("1.25") << true;
        QTest::newRow("VEV too big")
            << QByteArray() << QByteArray("5") << 0.0 << QByteArray() << true;
        QTest::newRow("VEV not a number")
            << QByteArray() << QByteArray("abc") << 2.0 << QByteArray("2") << true;
        // "nan" and "inf" can parse as doubles, so a successful conversion alone is not enough to
        // accept a value.
        QTest::newRow("VEV not a finite number")
            << QByteArray() << QByteArray("nan") << 1.25 << QByteArray("1.25") << true;
        QTest::newRow("VEV infinite")
            << QByteArray() << QByteArray("inf") << 0.0 << QByteArray() << true;
        QTest::newRow("nothing set, auto")
            << QByteArray() << QByteArray() << 0.0 << QByteArray() << true;
        QTest::newRow("six significant digits")
            << QByteArray() << QByteArray("1.1234567") << 0.0 << QByteArray("1.12346") << false;
    }
    void scaleFactor()
    {
        QFETCH(QByteArray, qtScale);
        QFETCH(QByteArray, vevScale);
        QFETCH(double, setting);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, settingRead);
        // Records whether the callback ran, since the setting must stay unread when a variable
        // already decides.
        bool read = false;
        QCOMPARE(chooseScaleFactor(qtScale, vevScale,
                                   [&] {
                                       read = true;
                                       return setting;
                                   }),
                 chosen);
        QCOMPARE(read, settingRead);
    }

    void uiScaleSetting_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<double>("scale");
        QTest::newRow("missing file") << QByteArray() << 0.0;
        QTest::newRow("auto") << QByteArray(R"({"ui_scale":"auto"})") << 0.0;
        QTest::newRow("text") << QByteArray(R"({"ui_scale":" 1.75 "})") << 1.75;
        // 1.5 would be in range as text, but as a bare JSON number it counts as no setting.
        QTest::newRow("json number") << QByteArray(R"({"ui_scale":1.5})") << 0.0;
        QTest::newRow("out of range") << QByteArray(R"({"ui_scale":"4.5"})") << 0.0;
        QTest::newRow("not a finite number") << QByteArray(R"({"ui_scale":"nan"})") << 0.0;
        // The closing brace is missing, so the value 2 is not salvaged from the broken document.
        QTest::newRow("broken json") << QByteArray(R"({"ui_scale":"2")") << 0.0;
    }
    void uiScaleSetting()
    {
        QFETCH(QByteArray, file);
        QFETCH(double, scale);
        const QString path = Config::configFilePath();
        // Rows share one path, so a file left by an earlier row must go first; an empty column
        // then means no file at all.
        QFile::remove(path);
        if (!file.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The block's end closes the file and flushes the buffered bytes before the setting is
            // read.
            f.write(file);
        }
        QCOMPARE(readUiScaleSetting(), scale);
    }

    void roundingPolicy()
    {
        QCOMPARE(roundingPolicyWarning(""), QString());
        QCOMPARE(roundingPolicyWarning("PassThrough"), QString());
        QCOMPARE(roundingPolicyWarning("Round"),
                 "QT_SCALE_FACTOR_ROUNDING_POLICY was 'Round' in the environment - overridden "
                 "with PassThrough for this process, otherwise the desktop's display scaling "
                 "gets rounded away.");
    }

    void scaleLogLine()
    {
        QCOMPARE(uiScaleLogLine(""), "UI scale factor: (unchanged, the desktop decides)");
        QCOMPARE(uiScaleLogLine("1.5"), "UI scale factor: 1.5");
    }

    void afterFirstFrameRunsAtOnceWithoutAFrameToWaitFor()
    {
        int runs = 0;
        afterFirstFrame(nullptr, [&runs] { ++runs; });
        QCOMPARE(runs, 1);

        FrameWatch shown;
        shown.setShown(true);
        // The frame is already shown and no further signal will come, so the shared counter must
        // go from 1 to 2 within the call.
        afterFirstFrame(&shown, [&runs] { ++runs; });
        QCOMPARE(runs, 2);
    }

    void afterFirstFrameWaitsForTheFrameAndRunsOnce()
    {
        FrameWatch window;
        int runs = 0;
        afterFirstFrame(&window, [&runs] { ++runs; });
        // Gives work queued too early a chance to run, so the zero below means something.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);

        // Not from within the property's change: the work goes to the event loop.
        window.setShown(true);
        QCOMPARE(runs, 0);
        // Spins the event loop until the queued work has run or the wait times out.
        QTRY_COMPARE(runs, 1);

        // Hiding and showing again emits the signal twice more; the count must stay at 1.
        window.setShown(false);
        window.setShown(true);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void autostartFlag()
    {
        QVERIFY(hasAutostartFlag({"prog", "--autostart"}));
        // The match is exact: other letter case or an attached value does not count.
        QVERIFY(!hasAutostartFlag({"prog", "--Autostart"}));
        QVERIFY(!hasAutostartFlag({"prog", "--autostart=1"}));
    }
};

QUARNS_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
