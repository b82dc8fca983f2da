/*
 * Checks Autostart and the AutostartEntry functions under it against a real desktop entry file
 * below XDG_CONFIG_HOME. A test usually puts a file in place with writeEntry(), lets an Autostart
 * object read or change it, and then compares the raw bytes from readEntry(), the changed signal
 * and the log lines. The data-driven tests cover how an entry is read, when a stale one is
 * repaired and how program paths are quoted. All tests share the one entry path, so each must
 * start from an empty autostart folder.
 */
#include "TestEnvironment.h"

#include "core/Autostart.h"
#include "LogCapture.h"
#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cerrno>

namespace {

const QByteArray kNoFile; // a null array: no entry file at all

// XDG_CONFIG_HOME must be set: without it the path would begin at /autostart in the root of the
// file system.
QString entryPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/RerideDudaRuvedidi.desktop";
}

// A file that cannot be opened gives a null array, which compares equal to an empty one. Tests
// that must tell a missing file from an empty one check QFile::exists() instead.
QByteArray readEntry()
{
    QFile f(entryPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "@CMD@" in the content stands for this program's own autostart command.
void writeEntry(const QByteArray &content)
{
    // Removed first, so that null content really leaves no file behind.
    QFile::remove(entryPath());
    if (content.isNull())
        return;
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    QFile f(entryPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // replace() works in place, so it gets a copy of the constant content. The file is closed when
    // the function returns, so the caller's next read sees all of it.
    f.write(QByteArray(content).replace("@CMD@", Autostart::commandLine().toUtf8()));
}

// The given lines join the [Desktop Entry] group unless they open another one, and each must bring
// its own newline. Name=Old serves as a marker that shows whether a rewrite kept the other keys.
QByteArray entry(const QByteArray &lines)
{
    return "[Desktop Entry]\nType=Application\nName=Old\n" + lines;
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. It also clears the folder that
    // failedWriteKeepsStateAndReports() leaves at the entry path.
    void init()
    {
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart").removeRecursively();
    }

    void commandLineQuotesThisProgram()
    {
        QCOMPARE(Autostart::commandLine(),
                 "\"" + QCoreApplication::applicationFilePath() + "\" --autostart");
    }

    void states_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("blocked");

        // An entry is enabled when its [Desktop Entry] group has a non-empty Exec, whichever
        // program that names. It is blocked when it is enabled and either Hidden is true or
        // X-GNOME-Autostart-enabled is false.
        QTest::newRow("no entry") << kNoFile << false << false;
        QTest::newRow("entry") << entry("Exec=@CMD@\n") << true << false;
        QTest::newRow("other program") << entry("Exec=/opt/x/launcher\n") << true << false;
        QTest::newRow("Hidden=true") << entry("Exec=@CMD@\nHidden=true\n") << true << true;
        QTest::newRow("GNOME switched off")
            << entry("Exec=@CMD@\nX-GNOME-Autostart-enabled=false\n") << true << true;
        QTest::newRow("Hidden=false") << entry("Exec=@CMD@\nHidden=false\n") << true << false;
        QTest::newRow("GNOME switched on")
            << entry("Exec=@CMD@\nX-GNOME-Autostart-enabled=true\n") << true << false;
        // Without a command there is nothing to block, so both results are false despite the two
        // switch-offs.
        QTest::newRow("switch-off without command")
            << entry("Hidden=true\nX-GNOME-Autostart-enabled=false\n") << false << false;
        QTest::newRow("empty command") << entry("Exec=\nHidden=true\n") << false << false;
        // Hidden=true stands in the action's group here and must not affect the main entry.
        QTest::newRow("keys of another group")
            << QByteArray("[Desktop Entry]\nExec=@CMD@\n[Desktop Action x]\nHidden=true\n") << true
            << false;
        QTest::newRow("not a desktop entry")
            << QByteArray("Exec=@CMD@\nHidden=true\n") << false << false;
    }

    void states()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QFETCH(bool, blocked);
        writeEntry(content);
        Autostart autostart;
        QCOMPARE(autostart.enabled(), enabled);
        QCOMPARE(autostart.blockedByWindows(), blocked);
        QVERIFY(autostart.supported());
    }

    void enableWritesEntryAndClearsSwitchOff()
    {
        // Holds an old command, both kinds of switch-off, an unrelated key and a second group with
        // its own Hidden, so one call shows what is replaced, removed and kept.
        writeEntry(entry("Comment=kept\nExec=/old/path --autostart\nHidden=true\n"
                         "X-GNOME-Autostart-enabled=false\n[Other]\nHidden=true\n"));
        Autostart autostart;
        QVERIFY(autostart.blockedByWindows());
        LogCapture log;
        QSignalSpy changed(&autostart, &Autostart::changed);

        autostart.setEnabled(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(autostart.enabled());
        QVERIFY(!autostart.blockedByWindows());
        QVERIFY(log.contains("Autostart enabled: " + Autostart::commandLine()));
        const QByteArray written = readEntry();
        QVERIFY(written.contains("\nExec=" + Autostart::commandLine().toUtf8() + "\n"));
        QVERIFY(written.contains("Comment=kept\n"));
        // The switch-off key is dropped altogether, not turned to true.
        QVERIFY(!written.contains("X-GNOME-Autostart-enabled"));
        // Hidden is cleared in the main group only, and nothing is appended after the last group.
        QVERIFY(written.endsWith("[Other]\nHidden=true\n"));
    }

    void enableCreatesFreshEntry()
    {
        Autostart autostart;
        autostart.setEnabled(true);
        // The desktop's startup settings list it under the product's name
        // and icon.
        QCOMPARE(readEntry(), "[Desktop Entry]\nType=Application\nName=Rovuvur Ozideduz\n"
                              "Icon=RerideDudaRuvedidi\nExec=" +
                                  Autostart::commandLine().toUtf8() + "\nTerminal=false\n");
        // Writing the same state again repeats the work.
        QSignalSpy changed(&autostart, &Autostart::changed);
        autostart.setEnabled(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(autostart.enabled());
    }

    void disableRemovesEntry()
    {
        writeEntry(entry("Exec=@CMD@\nHidden=true\n"));
        Autostart autostart;
        LogCapture log;
        QSignalSpy changed(&autostart, &Autostart::changed);
        autostart.setEnabled(false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(entryPath()));
        QVERIFY(!autostart.enabled());
        QVERIFY(log.contains("Autostart disabled"));
        // Disabling without an entry is no error, and changed is emitted although the state stays
        // the same.
        autostart.setEnabled(false);
        QCOMPARE(changed.count(), 2);
    }

    void failedWriteKeepsStateAndReports()
    {
        // A folder where the entry file belongs cannot be replaced by a file.
        QVERIFY(QDir().mkpath(entryPath()));
        Autostart autostart;
        LogCapture log;
        QSignalSpy changed(&autostart, &Autostart::changed);
        autostart.setEnabled(true);
        // The signal comes after a failure too, so a listener reads enabled() again and finds it
        // still false.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!autostart.enabled());
        // The line names the reason.
        QVERIFY2(log.contains("Autostart: could not write the Run entry: " + entryPath() + ": " +
                              qt_error_string(EISDIR)),
                 qPrintable(log.messages().join('\n')));
        QVERIFY(!log.messages().join('\n').contains("Autostart enabled"));
    }

    void refreshOnlyNotifies()
    {
        Autostart autostart;
        QSignalSpy changed(&autostart, &Autostart::changed);
        autostart.refresh();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(entryPath()));
    }

    void repair_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QString>("oldProgram"); // as the log line names it

        // The folder of the test program is a path sure to exist. The repair only asks whether the
        // path exists, so a folder can stand in for a program.
        const QByteArray existing = QFile::encodeName(QCoreApplication::applicationDirPath());
        QTest::newRow("no entry") << kNoFile << false << QString();
        QTest::newRow("current") << entry("Exec=@CMD@\n") << false << QString();
        QTest::newRow("quoted missing program")
            << entry("Exec=\"/gone/old launcher/RerideDudaRuvedidi\" --autostart\n") << true
            << "/gone/old launcher/RerideDudaRuvedidi";
        // An unquoted program ends at the first blank, so the path looked up is the one ending in
        // "/with", which does not exist.
        QTest::newRow("unquoted path with blank")
            << entry("Exec=" + existing + "/with blank/launcher --autostart\n") << true
            << QString::fromUtf8(existing + "/with");
        // No program can be read from an unclosed quote, so the entry counts as stale and the log
        // line has empty parentheses.
        QTest::newRow("unclosed quote")
            << entry("Exec=\"" + existing + " --autostart\n") << true << QString();
        // Only a missing program makes an entry stale; different switches are left as they are.
        QTest::newRow("existing program, other switches")
            << entry("Exec=\"" + existing + "\" --minimized\n") << false << QString();
        QTest::newRow("existing program unquoted")
            << entry("Exec=" + existing + " --autostart\n") << false << QString();
        QTest::newRow("not a desktop entry")
            << QByteArray("Exec=\"/gone/x\" --autostart\n") << false << QString();
    }

    void repair()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, rewritten);
        QFETCH(QString, oldProgram);
        writeEntry(content);
        // Read back from the file, because writeEntry() has already replaced @CMD@ and content
        // would not match.
        const QByteArray before = readEntry();

        Autostart autostart;
        QSignalSpy changed(&autostart, &Autostart::changed);
        LogCapture log;
        autostart.repairStaleEntry();
        // The repair emits no signal, unlike setEnabled() and refresh().
        QCOMPARE(changed.count(), 0);

        if (!rewritten) {
            QCOMPARE(readEntry(), before);
            QVERIFY(log.messages().isEmpty());
            return;
        }
        QCOMPARE(AutostartEntry::command(), Autostart::commandLine());
        QVERIFY(readEntry().contains("Name=Old\n"));
        QCOMPARE(log.messages(),
                 QStringList{"Autostart entry pointed to a missing file (" + oldProgram +
                             ") - updated to " + Autostart::commandLine()});
    }

    // The repair keeps a switch-off made in the startup settings.
    void repairKeepsSwitchOff()
    {
        // setEnabled(true) would clear Hidden; the repair replaces the command and nothing else.
        writeEntry(entry("Exec=\"/gone/launcher\" --autostart\nHidden=true\n"));
        Autostart autostart;
        autostart.repairStaleEntry();
        QCOMPARE(AutostartEntry::command(), Autostart::commandLine());
        QVERIFY(autostart.blockedByWindows());
    }

    // Paths with characters that Exec reserves survive the round trip
    // through the entry file.
    void programQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec"); // the line in the file; empty: not checked
        QTest::newRow("plain") << "/opt/q/RerideDudaRuvedidi"
                               << "Exec=\"/opt/q/RerideDudaRuvedidi\" --autostart";
        QTest::newRow("blank") << "/opt/my games/launcher"
                               << "Exec=\"/opt/my games/launcher\" --autostart";
        // In the file, a quote, dollar sign or backtick has two backslashes before it: one from
        // quoting the argument, doubled by the escaping of the entry's string value. A backslash
        // itself thus becomes four, and % becomes %% because a single one would start a field
        // code.
        QTest::newRow("reserved") << "/opt/a\"b$c`d\\e%f/launcher"
                                  << "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/launcher\" "
                                     "--autostart";
        QTest::newRow("unicode") << QString::fromUtf8("/home/jürgen/Spiele/launcher") << QString();
    }

    void programQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QString command = AutostartEntry::quoteProgram(program) + " --autostart";
        // programOf() has to undo quoteProgram() exactly, or the repair would look for the wrong
        // path.
        QCOMPARE(AutostartEntry::programOf(command), program);
        QVERIFY(AutostartEntry::writeCommand(command));
        QCOMPARE(AutostartEntry::command(), command);
        // Splitting into lines makes contains() match the whole Exec line and not just a part of
        // it.
        if (!exec.isEmpty())
            QVERIFY(QString::fromUtf8(readEntry()).split('\n').contains(exec));
    }
};

QUARNS_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
