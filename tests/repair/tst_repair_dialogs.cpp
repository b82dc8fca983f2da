/*
 * Exercises both kinds of dialog with real child processes and pipes, so no desktop is needed. A
 * shell script in a temporary folder plays zenity: it writes what it receives to a file named rec,
 * and its exit code plays the user's answer. The terminal dialogs get pipe ends as descriptors,
 * with the answer queued before the question is asked and the printed text read back afterwards.
 * The tests share the folder, so those that launch zenity first write the script they need.
 */
#include "TestEnvironment.h"

#include "RepairTestSupport.h"

#include "repair/platform/DesktopDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace repair;

// The desktop dialogs: zenity (a stand-in script on PATH here) and the
// terminal fallback, and which of them a session gets.
class TestRepairDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Writes to the same path at each call, so a ZenityDialogs built on that path runs the new
    // body at its next launch; zenityProgress relies on this. Returns the folder for PATH, or an
    // empty string if the script cannot be opened.
    QString fakeZenity(const QByteArray &body)
    {
        const QString bin = dir.filePath("bin");
        QDir().mkpath(bin);
        QFile script(bin + "/zenity");
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        script.write("#!/bin/sh\n" + body);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bin;
    }

    // Gives one entry per line of rec and drops empty lines, so an argument that holds a line
    // break becomes several entries. Without a rec file the list is empty, which lets a polling
    // comparison begin before the script has run.
    QStringList recorded() const
    {
        QFile f(dir.filePath("rec"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Answers written into a pipe stand in for the terminal.
    static bool askOnTerminal(const QByteArray &typed, Language language,
                              QByteArray *shown = nullptr)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        (void)!write(in[1], typed.constData(), typed.size());
        // The answer already waits in the pipe. Closing this end makes a read beyond it return end
        // of file; left open, the row without input would block.
        close(in[1]);
        TerminalDialogs terminal(in[0], out[1], true, language);
        const bool yes =
            terminal.askConfirmation("Title", "Instruction", "Content", "Repair", "Cancel");
        // With the last write end closed, the read below returns 0 instead of waiting if nothing
        // was printed.
        close(out[1]);
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (shown && n > 0)
            *shown = QByteArray(buffer, int(n));
        close(in[0]);
        close(out[0]);
        return yes;
    }

private Q_SLOTS:
    // As the tool does at start: a dialog that ends before its text is
    // written must not end the process by a signal.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void choice()
    {
        const QString bin = fakeZenity("exit 0\n");
        auto withZenity =
            envFrom({{"PATH", "/nonexistent:" + bin.toStdString()}, {"DISPLAY", ":0"}});
        QCOMPARE(QString::fromStdString(findOnPath("zenity", withZenity)), bin + "/zenity");
        QVERIFY(dynamic_cast<ZenityDialogs *>(desktopDialogs(withZenity, Language::English).get()));

        // Here zenity is found but no display is named; the case after it has a display but no
        // zenity. Either lack leads to the terminal.
        auto noDisplay = envFrom({{"PATH", bin.toStdString()}});
        QVERIFY(
            dynamic_cast<TerminalDialogs *>(desktopDialogs(noDisplay, Language::English).get()));
        auto noZenity = envFrom({{"PATH", "/nonexistent"}, {"WAYLAND_DISPLAY", "wayland-0"}});
        QVERIFY(findOnPath("zenity", noZenity).empty());
        QVERIFY(dynamic_cast<TerminalDialogs *>(desktopDialogs(noZenity, Language::English).get()));
    }

    void zenityQuestionAndMessage()
    {
        const QString rec = dir.filePath("rec");
        fakeZenity("printf '%s\\n' \"$@\" > '" + rec.toUtf8() + "'\nexit ${ANSWER:-0}\n");
        ZenityDialogs zenity(dir.filePath("bin/zenity").toStdString());
        QVERIFY(zenity.askConfirmation("T", "Repair?", "Folder <b>&x", "Repair", "Cancel"));
        QCOMPARE(recorded(),
                 (QStringList{"--question", "--no-markup", "--title=T", "--text=Repair?",
                              "Folder <b>&x", "--ok-label=Repair", "--cancel-label=Cancel",
                              "--icon-name=dialog-information"}));
        // The script inherits this process's environment, so ANSWER sets the exit code of later
        // launches until it is unset.
        qputenv("ANSWER", "1");
        QVERIFY(!zenity.askConfirmation("T", "Repair?", "x", "Repair", "Cancel"));
        qputenv("ANSWER", "5"); // no display, or zenity broke: not confirmed
        QVERIFY(!zenity.askConfirmation("T", "Repair?", "x", "Repair", "Cancel"));
        qunsetenv("ANSWER");
        zenity.showMessage("T", "Failed", "why");
        QCOMPARE(recorded().mid(0, 3), (QStringList{"--error", "--no-markup", "--title=T"}));
    }

    void zenityProgress()
    {
        const QString rec = dir.filePath("rec");
        // The previous test may have left its arguments here, and the polling comparison below
        // must not read them.
        QFile::remove(rec);
        // Records the arguments, then appends each line from standard input. The sleep keeps the
        // script alive after its input ends, so a wait for a voluntary exit would take a minute.
        fakeZenity("printf '%s\\n' \"$@\" > '" + rec.toUtf8() +
                   "'\nwhile read -r line; do printf '%s\\n' \"$line\" >> '" + rec.toUtf8() +
                   "'; done\nsleep 60\n");
        ZenityDialogs zenity(dir.filePath("bin/zenity").toStdString());
        auto view = zenity.openProgress("T", "Repairing", "Asking");
        QVERIFY(view);
        view->setText("two\nlines");
        view->setPermille(1500);
        // Permille becomes whole percent with the fraction dropped, 567 to 56, while 1500 above is
        // held at 100.
        view->setPermille(567);
        QVERIFY(view->tick());
        // Until the script has recorded --width=460, indexOf gives -1 and the whole list is
        // compared, which fails and is tried again. The line break in the text must become a
        // space, since zenity reads its input line by line.
        QTRY_COMPARE(recorded().mid(recorded().indexOf("--width=460") + 1),
                     (QStringList{"#Asking", "#two lines", "100", "56"}));
        QVERIFY(recorded().contains("--pulsate"));
        view->close(); // ends the dialog that the tool keeps open
        QVERIFY(!view->tick());

        // Cancel or the close box: zenity ends by itself.
        fakeZenity("exit 1\n");
        auto cancelled = zenity.openProgress("T", "Repairing", "Asking");
        QVERIFY(cancelled);
        QTRY_VERIFY(!cancelled->tick());
    }

    void terminalPrompt_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("german");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("y") << QByteArray("y\n") << false << true;
        QTest::newRow("yes") << QByteArray("yes\n") << false << true;
        QTest::newRow("enter declines") << QByteArray("\n") << false << false;
        QTest::newRow("end of input declines") << QByteArray() << false << false;
        QTest::newRow("n") << QByteArray("n\n") << false << false;
        QTest::newRow("j in German") << QByteArray("j\n") << true << true;
        QTest::newRow("j in English") << QByteArray("j\n") << false << false;
    }
    void terminalPrompt()
    {
        QFETCH(QByteArray, typed);
        QFETCH(bool, german);
        QFETCH(bool, confirmed);
        QByteArray shown;
        QCOMPARE(askOnTerminal(typed, german ? Language::German : Language::English, &shown),
                 confirmed);
        QVERIFY(shown.startsWith("Title\n\nInstruction\n\nContent\n\nRepair ("));
    }

    void withoutTerminalNothingIsConfirmed()
    {
        int out[2];
        QCOMPARE(pipe(out), 0);
        TerminalDialogs none(-1, out[1], false, Language::English);
        QVERIFY(!none.askConfirmation("T", "I", "C", "Repair", "Cancel"));
        QVERIFY(!none.openProgress("T", "I", "C"));
        none.showMessage("T", "Failed", "why");
        close(out[1]);
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        close(out[0]);
        // The exact match also shows that the declined question and the refused progress view
        // printed nothing.
        QCOMPARE(QByteArray(buffer, int(n)), QByteArray("T\n\nFailed\n\nwhy\n"));
    }
};

QUARNS_TEST_MAIN(TestRepairDialogs)
#include "tst_repair_dialogs.moc"
