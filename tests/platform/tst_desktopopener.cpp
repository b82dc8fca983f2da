#include "FakeXdgOpen.h"
#include "SchemeHandlers.h"
#include "TestEnvironment.h"

#include "platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Points the process's stdout and stderr into a file while it lives.
class OutputCapture {
public:
    OutputCapture()
    {
        m_file.open();
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~OutputCapture() { restore(); }

    QByteArray restoreAndRead()
    {
        restore();
        QFile again(m_file.fileName());
        return again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray();
    }

private:
    void restore()
    {
        if (m_savedOut < 0)
            return;
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
        m_savedOut = m_savedErr = -1;
    }

    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

} // namespace

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Links and folders handed to xdg-open: whether anything opened them comes
// back, the argument arrives as it is, xdg-open's chatter stays out of the
// launcher's output, and a program that keeps running is not the launcher's
// to wait for or to end.
class TestDesktopOpener : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Only the programs for folders that a test sets up count, not those
        // of the computer or its desktop session.
        const QString dataDirs = TestEnvironment::root() + QStringLiteral("/data-dirs");
        QVERIFY(QDir().mkpath(dataDirs));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDirs));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dataDirs));
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
            qunsetenv(name);
    }

    void cleanup() { SchemeHandlers::clear(); }

    void reportsWhatXdgOpenSaid_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("opened");
        using Kind = FakeXdgOpen::Kind;
        QTest::newRow("web link, no browser") << int(Kind::Fails) << false << false;
        QTest::newRow("folder, no file manager") << int(Kind::Fails) << true << false;
        QTest::newRow("web link opened") << int(Kind::Opens) << false << true;
        QTest::newRow("folder opened") << int(Kind::Opens) << true << true;
    }

    void reportsWhatXdgOpenSaid()
    {
        QFETCH(int, kind);
        QFETCH(bool, folder);
        QFETCH(bool, opened);
        FakeXdgOpen xdgOpen(static_cast<FakeXdgOpen::Kind>(kind));
        QTemporaryDir games;
        const QString path = games.filePath(QStringLiteral("game 7 'quoted' $(id)"));
        QVERIFY(QDir().mkpath(path));
        // A program is set up for folders; whether it opens one is xdg-open's
        // to say.
        if (folder)
            SchemeHandlers::registerMimeHandler(QStringLiteral("inode/directory"));
        const QUrl url = folder ? QUrl::fromLocalFile(path)
                                : QUrl(QStringLiteral("https://quarns.test/a b?x=1&y=$(id);"));
        const QString argument = folder ? path : QString::fromLatin1(url.toEncoded());

        DesktopOpener opener;
        QSignalSpy finished(&opener, &DesktopOpener::finished);
        OutputCapture output;
        opener.open(url);
        const bool ended = finished.wait(30000);
        const QByteArray chatter = output.restoreAndRead();
        QVERIFY(ended);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toUrl(), url);
        QCOMPARE(finished.at(0).at(1).toBool(), opened);
        QCOMPARE(xdgOpen.arguments(), QStringList{argument});
        QVERIFY2(!chatter.contains(FakeXdgOpen::complaint()), chatter.constData());
    }

    void withoutXdgOpenNothingOpens()
    {
        QTemporaryDir empty;
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(empty.path()));
        DesktopOpener opener;
        QSignalSpy finished(&opener, &DesktopOpener::finished);
        opener.open(QUrl(QStringLiteral("https://quarns.test/")));
        qputenv("PATH", savedPath);
        // Reported from the event loop, never inside the caller's call.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
    }

    // QDesktopServices::openUrl (and so Qt.openUrlExternally) of a handled
    // scheme comes to the opener; its end gives the scheme back.
    void takesOverQDesktopServices()
    {
        FakeXdgOpen xdgOpen(FakeXdgOpen::Kind::Fails);
        {
            DesktopOpener opener;
            opener.handleSchemes({QStringLiteral("https"), QStringLiteral("file")});
            QSignalSpy finished(&opener, &DesktopOpener::finished);
            QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://quarns.test/help"))));
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.at(0).at(1).toBool(), false);
        }
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        {
            DesktopOpener opener;
            opener.handleSchemes({QStringLiteral("file")});
        }
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://quarns.test/other"))));
        QCOMPARE(catcher.urls.size(), 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(xdgOpen.arguments(), QStringList{QStringLiteral("https://quarns.test/help")});
    }

    // Where no program is set up for folders, xdg-open would try one
    // browser after another (about 13 s, here for ever): the opener asks the
    // desktop first and says at once that the folder did not open, without
    // starting xdg-open. With a program set up, xdg-open gets the folder.
    void folderWithoutAProgramAnswersAtOnce()
    {
        FakeXdgOpen xdgOpen(FakeXdgOpen::Kind::KeepsRunning);
        QTemporaryDir games;
        const QUrl url = QUrl::fromLocalFile(games.path());
        DesktopOpener opener;
        // The desktop's answer counts however long a busy machine takes to
        // give it.
        opener.setHandlerQueryTimeout(120000);
        QSignalSpy finished(&opener, &DesktopOpener::finished);
        opener.open(url);
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toUrl(), url);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(xdgOpen.arguments(), QStringList());
        QCOMPARE(xdgOpen.lastPid(), qint64(0));

        SchemeHandlers::registerMimeHandler(QStringLiteral("inode/directory"));
        opener.open(url);
        QTRY_COMPARE_WITH_TIMEOUT(xdgOpen.arguments(), QStringList{games.path()}, 120000);
        QTRY_VERIFY(xdgOpen.lastPid() > 0);
        QCOMPARE(::kill(pid_t(xdgOpen.lastPid()), SIGKILL), 0);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.last().at(1).toBool(), false);
    }

    // A browser started in the foreground keeps xdg-open waiting: the
    // launcher goes on at once, the program runs in a session of its own
    // and not as the launcher's child, and outlives the opener.
    void programThatKeepsRunningIsLeftAlone()
    {
        FakeXdgOpen xdgOpen(FakeXdgOpen::Kind::KeepsRunning);
        qint64 pid = 0;
        {
            DesktopOpener opener;
            QSignalSpy finished(&opener, &DesktopOpener::finished);
            QElapsedTimer clock;
            clock.start();
            opener.open(QUrl(QStringLiteral("https://quarns.test/")));
            QVERIFY(clock.elapsed() < 5000);
            QTRY_VERIFY((pid = xdgOpen.lastPid()) > 0);
            QVERIFY(::getsid(pid_t(pid)) != ::getsid(0));
            QVERIFY(parentOf(pid) != QCoreApplication::applicationPid());
            QCOMPARE(finished.count(), 0);
        }
        QCOMPARE(::kill(pid_t(pid), 0), 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    }
};

QUARNS_TEST_GUI_MAIN(TestDesktopOpener)
#include "tst_desktopopener.moc"
