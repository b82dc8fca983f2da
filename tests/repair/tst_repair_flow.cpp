/*
 * Runs the repair end to end against a local TLS server, with dialogs answered from a script and a
 * shell script as the published installer. Before each test init lays out a new home, installation
 * folder, settings file, menu entry and two manifests. A test changes what it needs, sets the
 * confirm answers, calls repair() and compares exit code, dialog texts, server requests and files.
 * The codes expected are 0 for a started installer, 1 for declined or cancelled and 2 for a
 * failure with a message. The last tests start the built program itself and read its exit code and
 * standard error instead.
 */
#include "FileSizeLimit.h"
#include "TestEnvironment.h"

#include "RepairServer.h"

#include "repair/RepairFlow.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>

#include <QHash>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

using namespace repair;

// QTest keeps data columns as QVariant values, so Language must be a declared metatype for
// addColumn and QFETCH. The macro has to stand at global scope with the type's full name.
Q_DECLARE_METATYPE(repair::Language)

// The repair from start to exit with scripted dialogs, the TLS devserver and
// an installer script that records how it was started.
class TestRepairFlow : public QObject {
    Q_OBJECT

    RepairServer tls;
    // Owns the temporary tree that the paths below lie in. It is a pointer so that init can put a
    // new tree in its place, which deletes the one of the test before.
    std::unique_ptr<QTemporaryDir> root;
    // Absolute paths under root, set by init. The installer script writes to recordFile, so a test
    // reads from that file whether the installer ran and with what.
    QString home, installDir, recordFile, dataFolder;
    // The bytes published as the installer. Changing them is not enough: a test also sets a new
    // manifest made from them, since init has already published the default script.
    QByteArray installer;
    // Holds the answers for the coming run and the record of what was shown. For a second run
    // within one test a new object is assigned, so that old records are not counted again.
    ScriptedDialogs dialogs;
    // Empty: the system's libcurl.
    std::function<bool(std::string *)> networkLibrary;
    // Runs on the flow's thread before the flow.
    std::function<void()> onFlowThread;

    // Where the tool saves its download in these tests: the test home has no user-dirs.dirs, so
    // the Downloads folder under HOME applies.
    QString downloads() const { return home + "/Downloads/VazazaDadud"; }

    // Replaces the file if it exists, so a test can overwrite what init wrote. QVERIFY returns
    // only from this helper: after a failed open the test is marked as failed, but the caller goes
    // on.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Opening a file for writing does not make its folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Writes the per-user menu entry from which the tool learns folder and version. Without a
    // folder Path is installDir. Exec names installDir in either case, so a test that passes
    // another folder also shows that Path decides.
    void writeEntry(const QString &version, const QString &folder = {})
    {
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=Rovuvur Ozideduz\nPath=" +
                           (folder.isEmpty() ? installDir : folder).toUtf8() + "\nExec=\"" +
                           installDir.toUtf8() + "/RerideDudaRuvedidi\"\n";
        if (!version.isEmpty())
            entry += "X-RerideDudaRuvedidi-Version=" + version.toUtf8() + "\n";
        writeFile(home + "/.local/share/applications/RerideDudaRuvedidi.desktop", entry);
    }

    // XDG_DATA_DIRS points into the test's tree, so a launcher installed on this computer is not
    // found. With XDG_CONFIG_HOME left out, the settings are looked up under home/.config, where
    // init writes them.
    EnvMap env() const
    {
        return {{"HOME", home.toStdString()},
                {"XDG_DATA_DIRS", (root->path() + "/sys").toStdString()},
                {"PATH", "/usr/bin:/bin"}};
    }

    // Runs the flow once and returns its exit code. If the flow does not end in time the result
    // stays -1, which no test expects, so the comparison in the test fails.
    int repair(Language language = Language::English, EnvMap environment = {})
    {
        if (environment.empty())
            environment = env();
        LinuxProcessStart starter;
        RepairContext context;
        context.env = envFrom(environment);
        context.toolFolder = installDir.toStdString();
        context.language = language;
        context.dialogs = &dialogs;
        context.starter = &starter;
        context.http = tls.trusting();
        // Assigned only when a test set a function, because an empty one would overwrite the
        // opener that the context starts with.
        if (networkLibrary)
            context.openNetworkLibrary = networkLibrary;
        int code = -1;
        if (!runOffThread(
                [&] {
                    // Has to run inside this lambda: a signal mask belongs to one thread, and the
                    // installer inherits the mask of the thread that starts it.
                    if (onFlowThread)
                        onFlowThread();
                    code = runRepair(context);
                },
                30000))
            qWarning("the flow did not end");
        return code;
    }

    // Gives the one message as "instruction | content". With none or several the result is a text
    // such as "<0 messages>", so a comparison fails with a readable reason, and each match also
    // proves that exactly one message was shown.
    QString messageText() const
    {
        const auto messages = dialogs.ofKind("message");
        if (messages.size() != 1)
            return QStringLiteral("<%1 messages>").arg(messages.size());
        return QString::fromStdString(messages[0].instruction + " | " + messages[0].content);
    }

    // Counts manifest requests whose whole query equals the given text; a request with a further
    // parameter would not count. The comparison adds 0 or 1 for each request.
    int requestsTo(const QString &query) const
    {
        int n = 0;
        for (const DevRequest &r : tls.server->requestsTo("GET", "/api/launcher/manifest"))
            n += r.query.toString() == query;
        return n;
    }

private Q_SLOTS:
    // The authority is made once for the whole run, while the server starts anew for each test. If
    // this fails, QTest runs none of the tests.
    void initTestCase() { QVERIFY(tls.makeAuthority()); }

    // The server starts first, because the settings file written further down contains its
    // address.
    void init()
    {
        QVERIFY(tls.start());
        // Also drops hooks of the test before, such as onProgressClosed, whose lambda refers to
        // local variables that no longer exist.
        dialogs = ScriptedDialogs();
        networkLibrary = nullptr;
        onFlowThread = nullptr;
        root = std::make_unique<QTemporaryDir>();
        home = root->path() + "/home";
        // The blank and the quotes are deliberate: the name reaches the installer unchanged only
        // if each argument is handed over separately and not through a joined command line.
        installDir = root->path() + "/Reride Duda \"apps\"";
        recordFile = root->path() + "/installer-ran-with";
        dataFolder = home + "/.config/VazazaDadud/RerideDudaRuvedidi";
        QDir().mkpath(installDir);
        QDir().mkpath(dataFolder);
        QDir().mkpath(home + "/Downloads");
        // The slash at the end of api_url has to be dropped by the tool before it appends a path.
        // The beta channel is the one asked when the current version is offered.
        writeFile(dataFolder + "/launcher_config.json",
                  "{\n    \"api_url\": \"" + tls.server->apiUrl().toUtf8() +
                      "/\",\n    \"release_channel\": \"beta\"\n}\n");
        writeEntry("1.7.3");
        // Prints each argument on its own line, so a blank inside an argument does not look like a
        // new argument.
        installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recordFile.toUtf8() + "'\n";
        // The version manifest serves the plain repair of 1.7.3, the beta manifest the offer of
        // 1.8.0. Both installers write to recordFile, so the name of the downloaded file tells
        // them apart.
        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", installer));
        tls.files().setLauncherManifest("beta", tls.manifestFor("1.8.0", installer, "beta-setup"));
    }
    // QTest calls this after a failed test too, so the next init can start the server again.
    void cleanup() { tls.stop(); }

    // The hint names the desktop's way to the repair: the action of the
    // launcher's entry in the application menu.
    void notFound_data()
    {
        // QTest calls a _data function before init, when the row's folder does not exist yet. The
        // expected text therefore keeps %1, which the test replaces with installDir.
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English")
            << Language::English
            << "No installation found | Rovuvur Ozideduz is not registered as installed in "
               "this folder:\n%1\n\nThe repair tool only works from the installation folder. "
               "Easiest: right-click Rovuvur Ozideduz in your desktop's application menu and "
               "choose \"Repair launcher\". If it is not listed there, download and install the "
               "launcher again from quarns.net.";
        QTest::newRow("German")
            << Language::German
            << "Keine Installation gefunden | In diesem Ordner ist Rovuvur Ozideduz nicht als "
               "installiert eingetragen:\n%1\n\nDas Reparaturwerkzeug arbeitet nur aus dem "
               "Installationsordner heraus. Am einfachsten: im Anwendungsmenü der "
               "Arbeitsumgebung mit der rechten Maustaste auf Rovuvur Ozideduz klicken und "
               "„Launcher reparieren“ wählen. Fehlt der Eintrag dort, den Launcher neu von "
               "quarns.net herunterladen und installieren.";
    }
    // An entry for another folder ends the repair with exit code 2 before a question is asked or a
    // request is sent.
    void notFound()
    {
        QFETCH(Language, language);
        QFETCH(QString, expected);
        // Path now names another folder while Exec still names installDir, so a tool that went by
        // Exec would wrongly find the installation.
        writeEntry("1.7.3", root->path() + "/elsewhere");
        QCOMPARE(repair(language), 2);
        QCOMPARE(messageText(), expected.arg(installDir));
        QVERIFY(!messageText().contains("Settings → Apps"));
        QVERIFY(!messageText().contains("Einstellungen → Apps"));
        QVERIFY(dialogs.ofKind("confirm").empty());
        QVERIFY(tls.server->requests().isEmpty());
    }

    // Without libcurl the tool says which system library is missing and
    // which package brings it, in the launcher's language, before it asks
    // anything.
    void withoutTheNetworkLibrary_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English")
            << Language::English
            << "Repair not possible | Downloading needs the system library libcurl.so.4, which "
               "could not be loaded. Install it (on Debian and Ubuntu: the package libcurl4) "
               "and try again.";
        QTest::newRow("German")
            << Language::German
            << "Reparatur nicht möglich | Zum Herunterladen wird die Systembibliothek "
               "libcurl.so.4 gebraucht, die sich nicht laden ließ. Bitte installieren (unter "
               "Debian und Ubuntu: das Paket libcurl4) und noch einmal versuchen.";
    }
    void withoutTheNetworkLibrary()
    {
        QFETCH(Language, language);
        QFETCH(QString, expected);
        // Fails as the system's loader would and gives its reason. The exact comparison below
        // shows that this English text does not get into the message.
        networkLibrary = [](std::string *reason) {
            *reason = "libcurl.so.4: cannot open shared object file: No such file or directory";
            return false;
        };
        QCOMPARE(repair(language), 2);
        QCOMPARE(messageText(), expected);
        QVERIFY(dialogs.ofKind("confirm").empty());
        QVERIFY(tls.server->requests().isEmpty());
    }

    // With no scripted answer the question counts as declined. The repair then ends with 1,
    // without a message, as the user already knows why nothing happened.
    void declined()
    {
        QCOMPARE(repair(), 1);
        const auto asked = dialogs.ofKind("confirm");
        QCOMPARE(int(asked.size()), 1);
        // The launcher as the desktop's application menu names it.
        QCOMPARE(QString::fromStdString(asked[0].title), QString("Repair Rovuvur Ozideduz"));
        QCOMPARE(QString::fromStdString(asked[0].instruction), QString("Repair the launcher?"));
        QCOMPARE(QString::fromStdString(asked[0].content),
                 "Version 1.7.3 will be downloaded again and installed over the existing "
                 "installation:\n" +
                     installDir +
                     "\n\nEvery program file is replaced. Settings, login and installed games "
                     "are kept. A running launcher is closed and started again afterwards.");
        QCOMPARE(QString::fromStdString(asked[0].button), QString("Repair"));
        // The question comes before the first request, so a declined repair does not touch the
        // network.
        QVERIFY(tls.server->requests().isEmpty());
        QVERIFY(dialogs.ofKind("message").empty());
    }

    // One yes leads to one request for exactly the installed version and to a started installer.
    void success()
    {
        dialogs.confirmAnswers = {true};
        QCOMPARE(repair(), 0);
        QVERIFY(dialogs.ofKind("message").empty());
        QCOMPARE(requestsTo("version=1.7.3"), 1);
        // The installer may still be running when repair() returns, so the test polls. It waits
        // for a size and not for the file, because the shell creates the file before printf fills
        // it.
        QTRY_VERIFY(QFileInfo(recordFile).size() > 0);
        QFile record(recordFile);
        QVERIFY(record.open(QIODevice::ReadOnly));
        // The order of the arguments is compared as well. The installation folder with its blank
        // and quotes must arrive within a single /DIR argument.
        QCOMPARE(QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                              "/CURRENTUSER", "/DIR=" + installDir,
                              "/LOG=" + dataFolder + "/reparatur-setup.log"}));
        // The verified installer stays for the launcher's own clean-up,
        // runnable by the user alone: no one else may start or read it.
        const QString setup = downloads() + "/RerideDudaRuvedidiSetup-1.7.3";
        QVERIFY(QFile::exists(setup));
        QVERIFY(QFileInfo(setup).isExecutable());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(setup).constData(), &info), 0);
        // The mask 07777 cuts off the file type and keeps the permission, set-id and sticky bits,
        // so an extra bit of these would fail the test too.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }

    // The installer starts with every signal at its default and none
    // blocked, whatever the tool had: a file-size limit must end it the
    // kernel's way (SIGXFSZ), not leave it writing short files, and an
    // ignored signal would stay ignored in everything it starts. Here the
    // tool ignores SIGXFSZ and SIGPIPE and blocks SIGXFSZ and SIGTERM.
    void installerStartsWithDefaultSignals()
    {
        // The record appears whole, under its name only once written.
        installer = "#!/bin/sh\nwhile read -r line; do case $line in SigIgn:*|SigBlk:*) "
                    "printf '%s\\n' \"$line\";; esac; done < /proc/self/status > '" +
                    recordFile.toUtf8() + ".part' && mv '" + recordFile.toUtf8() + ".part' '" +
                    recordFile.toUtf8() + "'\n";
        // The script has changed, so a manifest made from the new bytes replaces the one from
        // init.
        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", installer));
        // Dispositions hold for the whole process and an ignored signal stays ignored through
        // exec, so setting them on this thread reaches the installer unless the tool resets them.
        const auto oldSizeLimit = std::signal(SIGXFSZ, SIG_IGN);
        const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
        // Unlike the dispositions, the blocked set belongs to a thread, so it is changed on the
        // flow's own thread. This thread keeps its mask and nothing has to be undone.
        onFlowThread = [] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGXFSZ);
            sigaddset(&blocked, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        };
        dialogs.confirmAnswers = {true};
        const int code = repair();
        // Restored before the first comparison: a failing QCOMPARE leaves the function at once and
        // the later tests would run with both signals ignored.
        std::signal(SIGXFSZ, oldSizeLimit);
        std::signal(SIGPIPE, oldPipe);
        QCOMPARE(code, 0);
        // Existence is enough here, because mv gives the file this name only after it has been
        // written completely.
        QTRY_VERIFY(QFileInfo::exists(recordFile));
        QFile record(recordFile);
        QVERIFY(record.open(QIODevice::ReadOnly));
        // A status line such as "SigBlk: 0000000000004000" splits at the colon into a name and a
        // hexadecimal mask of 64 bits. The empty piece after the last line break has no second
        // part and is skipped.
        QHash<QString, quint64> masks;
        for (const QString &line : QString::fromLatin1(record.readAll()).split('\n')) {
            const QStringList parts = line.split(':');
            if (parts.size() == 2)
                masks.insert(parts[0], parts[1].trimmed().toULongLong(nullptr, 16));
        }
        // Without this check a missing line would pass unnoticed, as reading an absent key from
        // the hash yields 0, the very value expected below.
        QVERIFY2(masks.contains("SigIgn") && masks.contains("SigBlk"),
                 qPrintable(QString::number(masks.size())));
        // Signal n is bit n - 1 in these masks: SIGPIPE is 13 on Linux, so its bit is 1 << 12, or
        // 0x1000.
        const auto bit = [](int sig) { return quint64(1) << (sig - 1); };
        QCOMPARE(masks["SigIgn"] & bit(SIGXFSZ), quint64(0));
        QCOMPARE(masks["SigIgn"] & bit(SIGPIPE), quint64(0));
        // The blocked set must be empty as a whole, which covers SIGXFSZ and SIGTERM from the hook
        // and also whatever else the thread had blocked.
        QCOMPARE(masks["SigBlk"], quint64(0));
    }

    // A download cut short by the session's file-size limit is said as that
    // limit, in the tool's words and language, never as a full disk (free
    // space would not help); nothing of it stays.
    void fileSizeLimitIsNoFullDisk_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English")
            << Language::English
            << "Repair not possible | Writing failed: The file is past this session's file-size "
               "limit (27)";
        QTest::newRow("German")
            << Language::German
            << "Reparatur nicht möglich | Schreiben fehlgeschlagen: Die Datei überschreitet die "
               "Dateigrößenbegrenzung dieser Sitzung (27)";
    }
    // The download breaks off in the middle of writing. The number 27 in the text is EFBIG, the
    // error of a write past the limit when SIGXFSZ does not end the process.
    void fileSizeLimitIsNoFullDisk()
    {
        QFETCH(Language, language);
        QFETCH(QString, expected);
        // The comment line pads the script to 300011 bytes, well past the limit set below, so the
        // failure comes while the file is being written.
        installer = "#!/bin/sh\n" + QByteArray(300000, '#') + "\n";
        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", installer));
        dialogs.confirmAnswers = {true};
        int code = -1;
        {
            // The block ends the limit's lifetime right after the run. The check of isActive keeps
            // the test from passing on a system where the limit could not be set.
            FileSizeLimit limit(100000);
            QVERIFY(limit.isActive());
            code = repair(language);
        }
        QCOMPARE(code, 2);
        QCOMPARE(messageText(), expected);
        // Hidden files are listed too, so a partial file under a dotted name would also be
        // noticed.
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!QFileInfo::exists(recordFile));
    }

    // A home without a Downloads folder: the whole path is made, the new
    // levels for the user only.
    void withoutDownloadsFolder()
    {
        QVERIFY(QDir(home + "/Downloads").removeRecursively());
        // Gives the home mode 0750, which differs from the mode for new folders. Otherwise the
        // last check could not tell a home left alone from one that was tightened.
        QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup));
        dialogs.confirmAnswers = {true};
        QCOMPARE(repair(), 0);
        QVERIFY(dialogs.ofKind("message").empty());
        QTRY_VERIFY(QFileInfo(recordFile).size() > 0);
        QVERIFY(QFileInfo(downloads() + "/RerideDudaRuvedidiSetup-1.7.3").isExecutable());
        const auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // QFile::permissions also reports the rights of the current user in bits of their own. The
        // mask leaves owner, group and others, so that the comparisons are exact.
        const auto mask = userOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Both missing levels are checked, because a tool could restrict the last folder and leave
        // the one above it open.
        QCOMPARE(QFile::permissions(home + "/Downloads") & mask, userOnly);
        QCOMPARE(QFile::permissions(downloads()) & mask, userOnly);
        // The home folder that existed keeps its mode.
        QCOMPARE(QFile::permissions(home) & mask, userOnly | QFile::ReadGroup | QFile::ExeGroup);
    }

    // Both entries name the same folder, the one from init for the user and this one for the
    // computer. The machine-wide entry wins, which shows as /ALLUSERS in place of /CURRENTUSER.
    void machineWideInstallation()
    {
        // The entry has no version line; the lookup then reports 1.7.3, which init has published.
        // The slash at the end of Path must not show up in /DIR.
        writeFile(root->path() + "/sys/applications/RerideDudaRuvedidi.desktop",
                  "[Desktop Entry]\nPath=" + installDir.toUtf8() + "/\n");
        dialogs.confirmAnswers = {true};
        QCOMPARE(repair(), 0);
        QTRY_VERIFY(QFileInfo(recordFile).size() > 0);
        QFile record(recordFile);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                              "/ALLUSERS", "/DIR=" + installDir,
                              "/LOG=" + dataFolder + "/reparatur-setup.log"}));
    }

    void unpublishedVersionLeadsToTheOffer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("asked");
        QTest::newRow("unpublished") << "1.7.1" << true;
        QTest::newRow("not plain") << "1.7.3-beta" << false;
    }
    // A plain version that is not published costs one request before the offer. One with a suffix
    // is not sent to the server at all, and the offer comes at once.
    void unpublishedVersionLeadsToTheOffer()
    {
        QFETCH(QString, version);
        QFETCH(bool, asked);
        writeEntry(version);
        // Yes to the repair, no to the current version. The second no ends the run with 1, like a
        // declined first question.
        dialogs.confirmAnswers = {true, false};
        QCOMPARE(repair(), 1);
        QCOMPARE(requestsTo("version=" + version), asked ? 1 : 0);
        const auto confirms = dialogs.ofKind("confirm");
        QCOMPARE(int(confirms.size()), 2);
        QCOMPARE(QString::fromStdString(confirms[1].instruction),
                 QString("This version is not available"));
        QCOMPARE(QString::fromStdString(confirms[1].content),
                 "Version " + version +
                     " is not available for download. Install the current version instead? "
                     "That is an update rather than a plain repair.");
        QCOMPARE(QString::fromStdString(confirms[1].button), QString("Install current version"));
        // The channel is not asked before the user has accepted the offer.
        QCOMPARE(requestsTo("channel=beta"), 0);

        // Accepted: the channel's version is installed.
        dialogs = ScriptedDialogs();
        // The server still remembers the requests of the first run. That run sent none for the
        // channel, so the count of 1 below belongs to this one.
        dialogs.confirmAnswers = {true, true};
        QCOMPARE(repair(), 0);
        QCOMPARE(requestsTo("channel=beta"), 1);
        QTRY_VERIFY(QFileInfo(recordFile).size() > 0);
        QVERIFY(QFile::exists(downloads() + "/RerideDudaRuvedidiSetup-1.8.0"));
    }

    // Version 1.9 is not published, so the offer appears and is accepted. The channel then has
    // 1.8.0, and since 8 is less than 9 the tool refuses instead of installing an older version.
    void channelOlderThanInstalled()
    {
        writeEntry("1.9");
        dialogs.confirmAnswers = {true, true};
        QCOMPARE(repair(), 2);
        QVERIFY(
            messageText().startsWith("Repair not possible | The currently published version 1.8.0 "
                                     "is older than the installed one (1.9)."));
    }

    void serverError()
    {
        tls.server->setOverride("GET", "/api/launcher/manifest", DevOverride::answer(500));
        dialogs.confirmAnswers = {true, true};
        QCOMPARE(repair(), 2);
        QCOMPARE(messageText(),
                 QString("Repair not possible | The server answered with HTTP 500."));
        // A second yes was ready but not used: an error of the server is not taken for a version
        // that does not exist, so no offer is made.
        QCOMPARE(int(dialogs.ofKind("confirm").size()), 1);
    }

    // The first 404 means that the version is missing and leads to the offer. The second, for the
    // channel, leaves nothing to install and ends the repair with a message.
    void nothingPublished()
    {
        writeEntry("1.7.1");
        tls.server->setOverride("GET", "/api/launcher/manifest", DevOverride::answer(404, {}, 2));
        dialogs.confirmAnswers = {true, true};
        QCOMPARE(repair(Language::German), 2);
        QCOMPARE(messageText(), QString("Reparatur nicht möglich | Für diesen Kanal ist keine "
                                        "Launcher-Version veröffentlicht."));
    }

    // The file that starts is the file that was checked: one replaced after
    // the download is deleted and nothing runs.
    void swappedBeforeStart()
    {
        dialogs.confirmAnswers = {true};
        const QString final = downloads() + "/RerideDudaRuvedidiSetup-1.7.3";
        // Called when the progress window closes, after the file was checked and before it is
        // started. The rename puts another file under the same name, so checking the name alone
        // would not reveal the change.
        dialogs.onProgressClosed = [&] {
            QFile swapped(final + ".new");
            if (swapped.open(QIODevice::WriteOnly))
                swapped.write("#!/bin/sh\ntouch '" + recordFile.toUtf8() + "'\n");
            // Closing writes out the buffered bytes, so the file is complete before it takes the
            // installer's name.
            swapped.close();
            ::rename(QFile::encodeName(final + ".new").constData(),
                     QFile::encodeName(final).constData());
        };
        QCOMPARE(repair(), 2);
        QCOMPARE(messageText(),
                 QString("Repair not possible | The downloaded file changed after it "
                         "was checked and was deleted."));
        QVERIFY(!QFile::exists(final));
        // A file that must not appear cannot be polled for, so a script started by mistake gets a
        // moment to write it.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(recordFile));
    }

    void cancelled()
    {
        // The server stops sending after 1000 bytes of a file of more than 300 KiB. The download
        // therefore cannot finish before the cancel arrives.
        FilesArea::Behaviour stall;
        stall.stallAfter = 1000;
        const QByteArray big = installer + QByteArray(300 * 1024, '#');
        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", big));
        tls.files().setBehaviour("RerideDudaRuvedidiSetup", stall);
        dialogs.confirmAnswers = {true};
        // This is the start of the English progress text, so the cancel comes during the download
        // and not while the server is asked for the version.
        dialogs.cancelWhenTextStartsWith = "Downloading";
        QCOMPARE(repair(), 1);
        QVERIFY(dialogs.ofKind("message").empty());
        QVERIFY(!QFile::exists(recordFile));

        // Whatever the given-up worker left, the next start removes it.
        writeFile(downloads() + "/RerideDudaRuvedidiSetup-1.7.3.part", "left behind");
        // The second run has no answers and is declined, yet the partial file is gone: the
        // clean-up does not depend on a yes.
        dialogs = ScriptedDialogs();
        QCOMPARE(repair(), 1);
        QVERIFY(!QFile::exists(downloads() + "/RerideDudaRuvedidiSetup-1.7.3.part"));
    }

    // The bytes match their manifest, so the check passes and only the start fails. Without a #!
    // line or a program header exec reports ENOEXEC, number 8, and the tool has to learn of it to
    // return 2 instead of 0.
    void installerNotStartable()
    {
        installer = "not a program";
        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", installer));
        dialogs.confirmAnswers = {true};
        QCOMPARE(repair(), 2);
        QCOMPARE(messageText(), QString("Repair not possible | The installer could not be "
                                        "started:\nNot a program this computer can run (8)"));
    }

    // The program itself, with no zenity on PATH and no terminal: the
    // confirmation cannot be asked, so nothing happens (exit 1); a message
    // goes to standard error.
    void programWithoutZenityOrTerminal()
    {
        const QString program = TestEnvironment::builtProgram("bin/RerideDudaRuvedidiRepair");
        QVERIFY(QFileInfo(program).isExecutable());
        // Starts empty, so the child sees only the variables inserted here and nothing of the
        // session that runs the tests.
        QProcessEnvironment environment;
        environment.insert("HOME", home);
        // This folder is never created, so no zenity can be found on PATH.
        environment.insert("PATH", root->path() + "/empty-bin");
        environment.insert("DISPLAY", ":0");
        environment.insert("XDG_DATA_DIRS", root->path() + "/sys");
        environment.insert("LANG", "en_US.UTF-8");

        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(program, {});
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 2); // the build folder is not the installation
        QVERIFY(tool.readAllStandardError().contains("No installation found"));

        // The entry now names the program's own folder, so the second run finds its installation
        // and gets as far as the question that nobody can answer.
        writeEntry("1.7.3", QFileInfo(program).absolutePath());
        tool.start(program, {});
        QVERIFY(tool.waitForFinished(20000));
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(tls.server->requests().isEmpty());
    }

    // The program itself on a computer whose libcurl cannot be loaded (here
    // a broken one found first): it starts and says which library is
    // missing, in the launcher's language, instead of the loader refusing
    // it (exit 127).
    void programWithoutLibcurl_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "en"
                                 << "Downloading needs the system library libcurl.so.4, which "
                                    "could not be loaded.";
        QTest::newRow("German") << "de"
                                << "Zum Herunterladen wird die Systembibliothek libcurl.so.4 "
                                   "gebraucht, die sich nicht laden ließ.";
    }
    void programWithoutLibcurl()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const QString program = TestEnvironment::builtProgram("bin/RerideDudaRuvedidiRepair");
        QVERIFY(QFileInfo(program).isExecutable());
        // Without this entry the program would stop at the missing installation and not reach the
        // library.
        writeEntry("1.7.3", QFileInfo(program).absolutePath());
        // Replaces the settings from init. LANG below is English in both rows, so the German row
        // shows that the launcher's setting outweighs the environment.
        writeFile(dataFolder + "/launcher_config.json",
                  "{\"api_url\": \"" + tls.server->apiUrl().toUtf8() + "/\", \"ui_language\": \"" +
                      language.toUtf8() + "\"}\n");
        const QString libraries = root->path() + "/broken-libraries";
        writeFile(libraries + "/libcurl.so.4", "not a library");
        QProcessEnvironment environment;
        environment.insert("HOME", home);
        environment.insert("PATH", root->path() + "/empty-bin");
        environment.insert("XDG_DATA_DIRS", root->path() + "/sys");
        environment.insert("LANG", "en_US.UTF-8");
        // The loader searches this folder before the system's own, so it meets the broken file
        // first even where a working libcurl is installed.
        environment.insert("LD_LIBRARY_PATH", libraries);

        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(program, {});
        QVERIFY(tool.waitForFinished(20000));
        // Reading empties the buffer, so the text is kept for the several checks below.
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        // An exit code means something only after a normal exit, so this is compared first.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 2, qPrintable(err));
        QVERIFY2(err.contains(expected), qPrintable(err));
        QVERIFY(err.contains("libcurl4"));
        // The loader's own words are for the log line.
        QVERIFY2(err.contains("RerideDudaRuvedidiRepair: libcurl.so.4 could not be loaded: "),
                 qPrintable(err));
        QVERIFY(tls.server->requests().isEmpty());
    }

    // Under a file-size limit (ulimit -f) a write past it fails; the
    // kernel's SIGXFSZ never ends the tool. Its message goes to standard
    // error, here a file already at the limit.
    void programUnderAFileSizeLimit()
    {
        const QString program = TestEnvironment::builtProgram("bin/RerideDudaRuvedidiRepair");
        QVERIFY(QFileInfo(program).isExecutable());
        QProcessEnvironment environment;
        environment.insert("HOME", home);
        environment.insert("PATH", root->path() + "/empty-bin");
        environment.insert("XDG_DATA_DIRS", root->path() + "/sys");
        environment.insert("LANG", "en_US.UTF-8");
        constexpr int kLimit = 4096;
        const QString errors = root->path() + "/errors.txt";
        // The file has exactly 4096 bytes, the limit. Not a single further byte fits, so the
        // tool's first write to standard error already fails.
        const QByteArray full(kLimit, 'e');
        writeFile(errors, full);

        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setStandardInputFile(QProcess::nullDevice());
        // Append keeps the content and writes at the end. A truncated file would start at 0 and
        // have room for the whole message.
        tool.setStandardErrorFile(errors, QIODevice::Append);
        // The tool's own choice counts, not one it inherits.
        tool.setChildProcessModifier([] {
            // Runs in the child between fork and exec. By default SIGXFSZ ends a process, so a
            // normal exit shows that the tool itself changed this.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit size{};
            ::getrlimit(RLIMIT_FSIZE, &size);
            // Only the soft limit is lowered, and only in the child; the test can still write its
            // own files.
            size.rlim_cur = kLimit;
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        tool.start(program, {});
        QVERIFY(tool.waitForFinished(20000));
        // A tool ended by SIGXFSZ would show as CrashExit here.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 2); // the build folder is not the installation
        QFile written(errors);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), full);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's output for it has to be included
// below.
QUARNS_TEST_MAIN(TestRepairFlow)
#include "tst_repair_flow.moc"
