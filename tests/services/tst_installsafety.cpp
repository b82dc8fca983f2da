/*
 * Checks which paths a game may be installed to, started from or removed from, and what the hidden
 * mark files in a game's folder say about it. Some tests only hand path texts to the checks;
 * others build real folders, links and marks in temporary places and read them back through the
 * functions under test. initTestCase creates the shared games folder and enters it in the
 * process-wide Config, so a test that changes the Config has to put it back. The marker names the
 * installed game and version, and the pending file beside it tells of work under way; an
 * unfinished update is read from both together.
 */
#include "TestEnvironment.h"

#include "core/Config.h"
#include "services/GameFolder.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class TestInstallSafety : public QObject {
    Q_OBJECT

    QString m_games;   // the configured games folder
    QString m_game;    // m_games + "/game_7", exists
    QString m_outside; // a folder beside the games folder

    // Creates the parent folders and replaces earlier content. QVERIFY leaves only the function it
    // stands in, so a failure here is recorded but the calling test runs on.
    static void writeFile(const QString &path, const QByteArray &data = "x")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // The placeholder keeps a file that cannot be opened apart from an empty one and shows up
    // plainly in a failed comparison.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    // Qt Test runs this once, before the other tests. game_70 exists because its path begins with
    // the whole path of game_7, which would fool a check that compares prefixes without regard to
    // the separator.
    void initTestCase()
    {
        const QString root = TestEnvironment::root();
        m_games = root + "/games";
        m_game = m_games + "/game_7";
        m_outside = root + "/outside";
        QVERIFY(QDir().mkpath(m_game));
        QVERIFY(QDir().mkpath(m_games + "/game_70"));
        QVERIFY(QDir().mkpath(m_outside));
        Config::instance().setInstallPath(m_games);
        QCOMPARE(Config::instance().installPath(), m_games);
    }

    void safeRelativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "Game/Game.exe" << true;
        QTest::newRow("deep") << "bin/win64/game.exe" << true;
        // Device names are matched as a whole: the reserved numbers have one digit, and a name
        // that merely begins with "con" is an ordinary one.
        QTest::newRow("com10 is no device") << "com10.exe" << true;
        QTest::newRow("console is no device") << "console.exe" << true;
        QTest::newRow("non-ascii") << QString::fromUtf8("Spiel/Über.exe") << true;
        QTest::newRow("dot inside name") << "a.b/c..d.exe" << true;
        // Three segments of 255 characters with their slashes make 768. Adding 254 + 2 gives 1024
        // and 255 + 2 gives 1025. No segment is longer than 255, so only the total length decides
        // between the two rows.
        const QString longSegments =
            QString(255, 'a') + '/' + QString(255, 'a') + '/' + QString(255, 'a') + '/';
        QTest::newRow("1024 characters") << longSegments + QString(254, 'b') + "/c" << true;
        QTest::newRow("1025 characters") << longSegments + QString(255, 'b') + "/c" << false;
        // Names the file system could never create.
        QTest::newRow("255-byte segment") << "bin/" + QString(255, 'a') << true;
        QTest::newRow("256-byte segment") << "bin/" + QString(256, 'a') << false;
        // The limit counts bytes of UTF-8, not characters: 127 letters of two bytes plus one "a"
        // are 255 bytes, while 128 such letters are 256 and refused.
        QTest::newRow("255 bytes of two-byte letters") << QString(127, QChar(0xfc)) + "a" << true;
        QTest::newRow("256 bytes of two-byte letters") << QString(128, QChar(0xfc)) << false;
        // Controls and invisible characters that disguise a name.
        QTest::newRow("C1 control") << QString("a") + QChar(0x85) + "b" << false;
        QTest::newRow("C1 control 0x9f") << QString("a") + QChar(0x9f) << false;
        // U+00A0 is the first character after the C1 controls, so this row fixes the upper end of
        // that range.
        QTest::newRow("no-break space is a letter") << QString("a") + QChar(0xa0) + "b" << true;
        // The override makes the text after it display from right to left, so this name would look
        // like "eviltxt.exe" although it ends in ".txt".
        QTest::newRow("right-to-left override")
            << QString("evil") + QChar(0x202e) + "exe.txt" << false;
        QTest::newRow("right-to-left isolate") << QString("a") + QChar(0x2067) + "b" << false;
        QTest::newRow("left-to-right mark") << QString("a") + QChar(0x200e) << false;
        QTest::newRow("arabic letter mark") << QString("a") + QChar(0x061c) << false;
        QTest::newRow("zero-width space") << QString("a") + QChar(0x200b) + "b" << false;
        QTest::newRow("zero-width joiner") << QString("a") + QChar(0x200d) + "b" << false;
        QTest::newRow("word joiner") << QString("a") + QChar(0x2060) << false;
        QTest::newRow("byte order mark") << QString(QChar(0xfeff)) + "a.exe" << false;
        // A character beyond U+FFFF is stored as two surrogates, so the check must accept a high
        // one followed by a low one. A half on its own, as in the next rows, has no valid UTF-8
        // form.
        QTest::newRow("paired surrogates")
            << QString::fromUtf8("Spiel/\xf0\x9f\x8e\xae.pak") << true;
        QTest::newRow("lone high surrogate") << QString("a") + QChar(0xd83c) + "b" << false;
        QTest::newRow("high surrogate at end") << QString("a") + QChar(0xd83c) << false;
        QTest::newRow("lone low surrogate") << QString("a") + QChar(0xdfae) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // On Linux a backslash is an ordinary character in a name, but Windows reads it as a
        // separator, so a path holding one would mean different places to the two.
        QTest::newRow("backslash") << "bin\\game.exe" << false;
        QTest::newRow("backslash dotdot") << "..\\..\\x.exe" << false;
        // The colon is refused wherever it stands: it can mark a drive at the start or, on NTFS, a
        // stream after a file name.
        QTest::newRow("drive prefix") << "C:/Windows/x.exe" << false;
        QTest::newRow("colon stream") << "game.exe:stream" << false;
        QTest::newRow("doubled separator") << "bin//game.exe" << false;
        QTest::newRow("trailing separator") << "bin/" << false;
        QTest::newRow("dot segment") << "./game.exe" << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("embedded dotdot") << "bin/../../x.exe" << false;
        // Windows drops full stops and spaces at the end of a name, so "a." and "a" would end up
        // as the same folder.
        QTest::newRow("trailing full stop") << "a./b.exe" << false;
        QTest::newRow("leading space") << " a/b.exe" << false;
        QTest::newRow("trailing space") << "a /b.exe" << false;
        // A device name is refused in either case, in a later segment as well as the first, and
        // whatever extension follows. For "nul.tar.gz" the part before the first full stop counts,
        // not the part before the last.
        QTest::newRow("AUX") << "AUX" << false;
        QTest::newRow("con.txt") << "con.txt" << false;
        QTest::newRow("Com1.dll") << "bin/Com1.dll" << false;
        QTest::newRow("lpt9.log") << "lpt9.log" << false;
        QTest::newRow("nul with two extensions") << "nul.tar.gz" << false;
        QTest::newRow("tab") << "a\tb.exe" << false;
        QTest::newRow("DEL") << QString("a") + QChar(0x7f) << false;
        // A NUL would end the path early once it is passed on as a C string, so "a" would be used
        // instead of the name that was checked.
        QTest::newRow("NUL character") << QString("a") + QChar(0) + "b" << false;
        // From here on come characters that Windows does not allow in file names, though Linux
        // does.
        QTest::newRow("wildcard") << "*.exe" << false;
        QTest::newRow("pipe") << "a|b" << false;
        QTest::newRow("quote") << "a\"b" << false;
        QTest::newRow("angle brackets") << "a<b>.exe" << false;
        QTest::newRow("question mark") << "a?.exe" << false;
    }
    void safeRelativePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(isSafeRelativePath(path), safe);
    }

    // The classic ways out of a folder, with and without symlinks.
    void resolve_data()
    {
        QTest::addColumn<QString>("installDir");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected"); // relative to the install folder; "-" for refused

        const QString game = TestEnvironment::root() + "/games/game_7";
        QTest::newRow("inside") << game << "Bin/Run.exe"
                                << "Bin/Run.exe";
        // The folder may be written in several ways, but the result is expected in its cleaned
        // form, which is why resolve() compares with m_game and not with this column.
        QTest::newRow("install folder with trailing slash") << game + "/"
                                                            << "Run.exe"
                                                            << "Run.exe";
        QTest::newRow("install folder not cleaned") << game + "/./x/.."
                                                    << "Run.exe"
                                                    << "Run.exe";
        // A folder of blanks names no place, so it must not be taken as a base for the file.
        QTest::newRow("blank folder") << "  "
                                      << "Run.exe"
                                      << "-";
        // The target's full path begins with the text of the install folder, "…/game_7", so
        // comparing the beginnings alone would let it through.
        QTest::newRow("sibling with the same prefix") << game << "../game_70/Run.exe"
                                                      << "-";
        QTest::newRow("embedded dotdot") << game << "Bin/../../game_70/Run.exe"
                                         << "-";
        QTest::newRow("absolute") << game << "/usr/bin/env"
                                  << "-";
        QTest::newRow("backslashes") << game << "..\\game_70\\Run.exe"
                                     << "-";
        QTest::newRow("drive prefix") << game << "C:/Run.exe"
                                      << "-";
        QTest::newRow("device name") << game << "Bin/con.exe"
                                     << "-";
        QTest::newRow("empty component") << game << "Bin//Run.exe"
                                         << "-";
        // The texts of this row and the following link rows are harmless by themselves. Only
        // following the link shows that the file lies outside the install folder.
        QTest::newRow("symlinked folder to sibling") << game << "toSibling/Run.exe"
                                                     << "-";
        QTest::newRow("symlinked folder outside") << game << "toOutside/Run.exe"
                                                  << "-";
        QTest::newRow("symlinked folder to root") << game << "toRoot/etc/passwd"
                                                  << "-";
        QTest::newRow("symlinked file outside") << game << "Shell.exe"
                                                << "-";
        // The link's target does not exist, so a check that looks only at existing files would
        // take this for a free name.
        QTest::newRow("dangling symlink") << game << "Dangling.exe"
                                          << "-";
        // A link that stays inside the folder is accepted, and the result keeps the link's name
        // instead of turning into "real/Run.exe".
        QTest::newRow("symlink within the folder") << game << "alias/Run.exe"
                                                   << "alias/Run.exe";
        // The last parts do not exist yet, so the verdict has to come from the part that does,
        // here the link.
        QTest::newRow("not yet existing below a link within") << game << "alias/new/deeper/file.dat"
                                                              << "alias/new/deeper/file.dat";
        QTest::newRow("not yet existing below a link outside") << game << "toOutside/new/file.dat"
                                                               << "-";
    }
    void resolve()
    {
        QFETCH(QString, installDir);
        QFETCH(QString, relative);
        QFETCH(QString, expected);

        // The links a game folder may hold, made once.
        QDir().mkpath(m_game + "/real");
        QFile::link(m_games + "/game_70", m_game + "/toSibling");
        QFile::link(m_outside, m_game + "/toOutside");
        QFile::link("/", m_game + "/toRoot");
        QFile::link("/bin/sh", m_game + "/Shell.exe");
        QFile::link(m_outside + "/missing", m_game + "/Dangling.exe");
        // A relative target is read from the link's own folder, so this leads to the "real" folder
        // made above.
        QFile::link("real", m_game + "/alias");

        const QString result = resolveStartFile(installDir, relative);
        // A refusal is an empty string, which the table writes as "-".
        if (expected == "-")
            QCOMPARE(result, QString());
        else
            QCOMPARE(result, m_game + "/" + expected);
    }

    void resolveWithoutExistingFolder()
    {
        // Nothing exists yet (first installation): the path is still built.
        const QString fresh = m_games + "/game_9";
        QCOMPARE(resolveStartFile(fresh, "Bin/Run.exe"), fresh + "/Bin/Run.exe");
        // Links cannot help here since the folder does not exist; the path is refused by its text,
        // and once more the sibling shares the prefix.
        QCOMPARE(resolveStartFile(fresh, "../game_90/Run.exe"), QString());
    }

    // Two kinds of protection show in the rows. System trees such as /usr and /etc are protected
    // with all they contain, while /opt, the documents folder and the games folder are protected
    // themselves but may hold a game further down.
    void protectedFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isProtected");
        const QString home = QDir::homePath();
        const QString games = TestEnvironment::root() + "/games";
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

        QTest::newRow("blank") << " " << true;
        QTest::newRow("root") << "/" << true;
        QTest::newRow("root written oddly") << "//./" << true;
        QTest::newRow("home") << home << true;
        QTest::newRow("home with trailing slash") << home + "/" << true;
        // Removing a folder removes what lies in it, so the folders above a protected one are
        // protected too.
        QTest::newRow("above home") << QFileInfo(home).path() << true;
        QTest::newRow("/home") << "/home" << true;
        QTest::newRow("/usr") << "/usr" << true;
        QTest::newRow("inside /usr") << "/usr/share/games/game_7" << true;
        QTest::newRow("inside /etc") << "/etc/game_7" << true;
        QTest::newRow("/bin") << "/bin" << true;
        QTest::newRow("/opt") << "/opt" << true;
        QTest::newRow("/var") << "/var" << true;
        QTest::newRow("/tmp") << "/tmp" << true;
        QTest::newRow("/media") << "/media" << true;
        QTest::newRow("games folder") << games << true;
        QTest::newRow("launcher folder") << QCoreApplication::applicationDirPath() << true;
        QTest::newRow("above launcher folder")
            << QFileInfo(QCoreApplication::applicationDirPath()).path() << true;
        QTest::newRow("documents") << documents << true;
        // Letter case is ignored, so another spelling of the same folder does not get past the
        // check.
        QTest::newRow("documents in other case") << documents.toUpper() << true;
        QTest::newRow("desktop") << QStandardPaths::writableLocation(
                                        QStandardPaths::DesktopLocation)
                                 << true;
        QTest::newRow("downloads")
            << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) << true;
        QTest::newRow("music") << QStandardPaths::writableLocation(QStandardPaths::MusicLocation)
                               << true;
        QTest::newRow("pictures") << QStandardPaths::writableLocation(
                                         QStandardPaths::PicturesLocation)
                                  << true;
        QTest::newRow("videos") << QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                << true;
        QTest::newRow("config home") << qEnvironmentVariable("XDG_CONFIG_HOME") << true;
        QTest::newRow("data home") << qEnvironmentVariable("XDG_DATA_HOME") << true;
        QTest::newRow("above data home") << home + "/.local" << true;
        QTest::newRow("runtime folder") << qEnvironmentVariable("XDG_RUNTIME_DIR") << true;
        // By its text this lies directly below the games folder, where a game is allowed. Only the
        // link's target makes it protected.
        QTest::newRow("symlink to home") << games + "/linkToHome" << true;
        QTest::newRow("symlink to /usr/lib") << games + "/linkToLib" << true;

        QTest::newRow("game below the games folder") << games + "/game_7" << false;
        QTest::newRow("game below /opt") << "/opt/SomeGames/game_7" << false;
        QTest::newRow("game below documents") << documents + "/MyGames/game_7" << false;
        // "games2" begins with the text "games" but is neither that folder nor above it.
        QTest::newRow("sibling of games folder with its prefix") << games + "2" << false;
        QTest::newRow("relative game folder") << "some/where/game_7" << false;
    }
    void protectedFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, isProtected);
        // The links have to exist before the check looks at them; in later rows these calls fail
        // because the names are already there.
        QFile::link(QDir::homePath(), m_games + "/linkToHome");
        QFile::link("/usr/lib", m_games + "/linkToLib");
        QCOMPARE(isProtectedFolder(folder), isProtected);
    }

    // Removing a mounted file system's top would empty a whole disk.
    void mountPointsAreProtected()
    {
        QFile mountinfo("/proc/self/mountinfo");
        // Without this listing there is nothing to compare with, so the test is skipped, not
        // failed.
        if (!mountinfo.open(QIODevice::ReadOnly))
            QSKIP("no /proc/self/mountinfo");
        int checked = 0;
        for (const QByteArray &line : mountinfo.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The fifth field is the mount point. Spaces and similar characters are written there
            // as octal escapes such as \040, and those lines are passed over instead of being
            // decoded. The empty piece after the last line break drops out by its field count.
            if (fields.size() < 5 || fields.at(4).contains('\\'))
                continue;
            const QString point = QString::fromUtf8(fields.at(4));
            // A single file can be a mount point as well, through a bind mount, and is not a
            // folder to protect.
            if (!QFileInfo(point).isDir())
                continue;
            QVERIFY2(isProtectedFolder(point), qPrintable(point));
            ++checked;
        }
        // Guards against a pass in which each line was skipped and nothing was checked.
        QVERIFY(checked > 0);
    }

    void ownGameFolder()
    {
        QTemporaryDir dir;
        // Named like the game's usual folder apart from letter case, while the other folder's name
        // has nothing to do with the id.
        const QString upper = dir.path() + "/GAME_7";
        const QString other = dir.path() + "/MyGame";
        QVERIFY(QDir().mkpath(upper));
        QVERIFY(QDir().mkpath(other));

        // The name alone proves nothing; the marker does.
        QVERIFY(!isOwnGameFolder(upper, 7));
        QVERIFY(!isOwnGameFolder(upper, 70));
        // The marker is written by hand, so the reader is tested without relying on
        // writeInstallMarker.
        writeFile(upper + "/.quarns-game.json", R"({"game_id": 7})");
        QVERIFY(isOwnGameFolder(upper, 7));
        QVERIFY(!isOwnGameFolder(upper, 70));
        QVERIFY(!isOwnGameFolder(other, 7));
        QVERIFY(!isOwnGameFolder(dir.path() + "/game_7x", 7));

        writeFile(other + "/.quarns-game.json", R"({"game_id": 8, "version": "1"})");
        QVERIFY(!isOwnGameFolder(other, 7));
        // The id must be a JSON number: the text "7" does not count, and 7.5 below is not cut down
        // to 7.
        writeFile(other + "/.quarns-game.json", R"({"game_id": "7", "version": "1"})");
        QVERIFY(!isOwnGameFolder(other, 7));
        writeFile(other + "/.quarns-game.json", R"({"game_id": 7.5})");
        QVERIFY(!isOwnGameFolder(other, 7));
        // With the right id the same folder is accepted although it is called MyGame.
        writeFile(other + "/.quarns-game.json", R"({"game_id": 7})");
        QVERIFY(isOwnGameFolder(other, 7));
    }

    // Where an install, update or verification may put a game's files,
    // folder by folder: a missing or empty one, the game's own (by its
    // marker or the mark of its first installation), or the game's own
    // folder filled without a marker (the legacy reading, which the game
    // then shares with whatever was there). Never among someone else's
    // files, never in or around another game's folder.
    void installEntry_data()
    {
        // A setup is a list of steps separated by semicolons. Each step is a word, a path below
        // the games folder and, for the mark files, a game id: "marker game_8 8" makes game_8 and
        // marks it as the folder of game 8.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("folder"); // relative to a fresh games folder
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("refusal"); // %1: the folder, %2: the other one
        // The enum values travel as int, a type the test tables can hold and print without
        // registration.
        const int fresh = int(GameFolder::Entry::Fresh);
        const int marked = int(GameFolder::Entry::Marked);
        const int goOn = int(GameFolder::Entry::Continue);
        const int adopt = int(GameFolder::Entry::Adopt);
        const int refused = int(GameFolder::Entry::Refused);
        const QString users = "%1 already holds files that are not this game's. Choose an empty "
                              "folder or a new one, so that none of your files is replaced, or "
                              "deleted with the game later.";
        QTest::newRow("missing") << ""
                                 << "chosen/game_7" << fresh << "";
        QTest::newRow("empty") << "mkdir chosen/game_7"
                               << "chosen/game_7" << fresh << "";
        QTest::newRow("the user's files") << "file chosen/game_7/saves/slot1.sav"
                                          << "chosen/game_7" << refused << users;
        // Hidden files count as content; a listing that left them out would call this folder
        // empty.
        QTest::newRow("only a hidden file") << "file chosen/game_7/.directory"
                                            << "chosen/game_7" << refused << users;
        QTest::newRow("its marker") << "marker chosen/game_7 7"
                                    << "chosen/game_7" << marked << "";
        QTest::newRow("its first installation")
            << "pending chosen/game_7 7;file chosen/game_7/a.pak"
            << "chosen/game_7" << goOn << "";
        // game_7 directly in the games folder is the game's own by its place, so it is adopted
        // despite the foreign file. The same kind of content in chosen/game_7 is refused above.
        QTest::newRow("its own folder without a marker") << "file game_7/photos/holiday.jpg"
                                                         << "game_7" << adopt << "";
        // Here the setting, not the place, makes the folder the game's own.
        QTest::newRow("its chosen folder without a marker")
            << "file chosen/game_7/photos/holiday.jpg;own chosen/game_7"
            << "chosen/game_7" << adopt << "";
        // The install popup and the job judge it alike: the game goes back
        // in among what its uninstall left, as into its own folder that
        // someone else filled.
        QTest::newRow("its own folder, left behind by an uninstall")
            << "file game_7/photos/holiday.jpg;left game_7"
            << "game_7" << adopt << "";
        // Noted as one that a first installation was filling: whatever it
        // holds now without that installation's mark is no installation.
        QTest::newRow("its own folder, noted as an unfinished installation")
            << "file game_7/readme.txt;noted game_7"
            << "game_7" << refused << users;
        QTest::newRow("another game's marker")
            << "marker chosen/game_7 8"
            << "chosen/game_7" << refused
            << "%1 is the folder of another game. Choose another folder.";
        QTest::newRow("inside another game's folder")
            << "marker game_8 8"
            << "game_8/game_7" << refused
            << "%1 lies inside the folder of another game (%2). Choose a folder outside it.";
        // The search goes up more than one level, and the mark of an unfinished installation
        // counts like a finished one's marker.
        QTest::newRow("deep inside another game's installation under way")
            << "pending game_8 8"
            << "game_8/mods/game_7" << refused
            << "%1 lies inside the folder of another game (%2). Choose a folder outside it.";
        // The chosen folder is empty on disk and game 8's folder is never created. Only the
        // setting for game 8 tells that it belongs inside, and that is enough to refuse what would
        // otherwise be fresh.
        QTest::newRow("holding another game's folder")
            << "mkdir chosen/game_7;own8 chosen/game_7/x/game_8"
            << "chosen/game_7" << refused
            << "%1 holds the folder of another game (%2). Choose another folder.";
        QTest::newRow("a file in its place")
            << "file chosen/game_7"
            << "chosen/game_7" << refused << "%1 is not a folder. Choose another folder.";
        QTest::newRow("an uninstall to finish")
            << "uninstall chosen/game_7 7"
            << "chosen/game_7" << refused
            << "The uninstall of this game did not finish. Finish it before the game is "
               "installed again.";
    }
    void installEntry()
    {
        QFETCH(QString, setup);
        QFETCH(QString, folder);
        QFETCH(int, entry);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        Config &config = Config::instance();
        const QString games = dir.path() + "/games";
        QVERIFY(QDir().mkpath(games));
        // Each row gets a new games folder, and the settings of both games are cleared so that
        // only the row's own steps count.
        config.setInstallPath(games);
        for (int id : {7, 8})
            config.setGameInstallDir(id, QString());
        config.setUninstalledDir(7, QString());
        // The folder that fills %2 in a refusal: the last one marked, or entered for game 8. Rows
        // without %2 never look at it.
        QString other;
        for (const QString &step : setup.split(';', Qt::SkipEmptyParts)) {
            const QStringList words = step.split(' ');
            const QString path = games + "/" + words.at(1);
            if (words.at(0) == "mkdir")
                QVERIFY(QDir().mkpath(path));
            else if (words.at(0) == "file")
                writeFile(path);
            else if (words.at(0) == "marker") {
                QVERIFY(QDir().mkpath(path));
                QVERIFY(writeInstallMarker(path, words.at(2).toInt(), "1.0"));
                other = path;
            } else if (words.at(0) == "pending") {
                QVERIFY(QDir().mkpath(path));
                QVERIFY(writeInstallPending(path, words.at(2).toInt()));
                other = path;
            } else if (words.at(0) == "uninstall") {
                QVERIFY(QDir().mkpath(path));
                QVERIFY(writeUninstallPending(path, words.at(2).toInt(), true));
            } else if (words.at(0) == "own")
                config.setGameInstallDir(7, path);
            else if (words.at(0) == "own8") {
                config.setGameInstallDir(8, path);
                other = path;
            } else if (words.at(0) == "left")
                config.setUninstalledDir(7, path);
            else if (words.at(0) == "noted")
                config.setUnfinishedInstallDir(7, path);
        }
        const QString path = games + "/" + folder;
        // Asked only after the steps are done, so that both the disk and the settings are as the
        // row describes.
        const GameFolder game = GameFolder::at(7, path);
        QCOMPARE(int(game.entry()), entry);
        QString expected = refusal;
        // The two-argument form fills both places in one pass, so a percent sign in the first path
        // cannot be taken for a place to fill.
        if (expected.contains("%2"))
            expected = expected.arg(path, other);
        else if (expected.contains("%1"))
            expected = expected.arg(path);
        QCOMPARE(game.entryRefusal(), expected);
        // The Config outlives the test, so the settings are cleared and the shared games folder is
        // entered again for whatever runs next.
        for (int id : {7, 8})
            config.setGameInstallDir(id, QString());
        config.setUninstalledDir(7, QString());
        config.setUnfinishedInstallDir(7, QString());
        config.setInstallPath(m_games);
    }

    void markerRoundTrip()
    {
        QTemporaryDir dir;
        QCOMPARE(installMarkerFileName(), QStringLiteral(".quarns-game.json"));
        QVERIFY(writeInstallMarker(dir.path(), 7, "1.2.0"));

        QFile file(dir.path() + "/.quarns-game.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("\n    \"game_id\": 7")); // indented layout
        const QJsonObject marker = QJsonDocument::fromJson(text).object();
        QCOMPARE(marker.value("game_id").toInt(), 7);
        QCOMPARE(marker.value("installed_by").toString(), QStringLiteral("Rovuvur Ozideduz"));
        QCOMPARE(marker.value("version").toString(), QStringLiteral("1.2.0"));
        const QString updated = marker.value("updated_at").toString();
        // The time is written in UTC and in whole seconds: it ends in Z and has no fraction.
        QVERIFY(updated.endsWith('Z'));
        QVERIFY(!updated.contains('.'));
        QVERIFY(QDateTime::fromString(updated, Qt::ISODate).isValid());

        QString version;
        QVERIFY(readInstallMarker(dir.path(), 7, &version));
        QCOMPARE(version, QStringLiteral("1.2.0"));
        QVERIFY(!readInstallMarker(dir.path(), 8, &version));
        // The version argument may be left out when only the ownership matters.
        QVERIFY(readInstallMarker(dir.path(), 7));

        // A marker without a version is still valid. The variable held "1.2.0" from the reading
        // above, so finding it empty shows that it was cleared.
        QVERIFY(writeInstallMarker(dir.path(), 7, QString()));
        QVERIFY(readInstallMarker(dir.path(), 7, &version));
        QVERIFY(version.isEmpty());

        // Writing reports failure for a folder that does not exist and does not create it on the
        // way.
        QVERIFY(!writeInstallMarker(dir.path() + "/missing", 7, "1"));
        QVERIFY(!QFileInfo::exists(dir.path() + "/missing"));
    }

    // A link in place of the marker is replaced by the marker itself; what
    // it led to stays as it was.
    void markerWriteDoesNotFollowALink_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file outside") << true;
        QTest::newRow("dangling link to outside") << false;
    }
    void markerWriteDoesNotFollowALink()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString target = outside.path() + "/victim.json";
        if (targetExists)
            writeFile(target, "keep");
        const QString marker = dir.path() + "/.quarns-game.json";
        QVERIFY(QFile::link(target, marker));

        // Opening the marker's path for writing would go through the link. That would overwrite
        // the file in the first row and create the absent target in the second, so the link itself
        // has to give way.
        QVERIFY(writeInstallMarker(dir.path(), 7, "1.0"));
        QVERIFY(!QFileInfo(marker).isSymLink());
        QVERIFY(readInstallMarker(dir.path(), 7));
        if (targetExists) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep"));
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    void markerEdgeCases()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/.quarns-game.json";
        QString version = "unchanged";

        // Exactly 64 KiB is read, one byte more is ignored.
        QByteArray body = R"({"game_id": 7, "version": "big"})";
        // Spaces after the object are valid JSON, so the two files differ in size alone: 65536
        // bytes are read, 65537 are not.
        writeFile(path, body + QByteArray(65536 - body.size(), ' '));
        QVERIFY(readInstallMarker(dir.path(), 7, &version));
        QCOMPARE(version, QStringLiteral("big"));
        writeFile(path, body + QByteArray(65537 - body.size(), ' '));
        QVERIFY(!readInstallMarker(dir.path(), 7));

        writeFile(path, "not json");
        QVERIFY(!readInstallMarker(dir.path(), 7));
        // Valid JSON, but an array and not an object.
        writeFile(path, R"([7])");
        QVERIFY(!readInstallMarker(dir.path(), 7));
        // A version that is not text leaves the marker valid and gives an empty version, replacing
        // the "big" read before.
        writeFile(path, R"({"game_id": 7, "version": 3})");
        QVERIFY(readInstallMarker(dir.path(), 7, &version));
        QVERIFY(version.isEmpty());

        // A FIFO in place of the marker is no marker, and reading does not block.
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(!readInstallMarker(dir.path(), 7));
    }

    // What the folder says of an update: the marker and the pending file
    // together. "-" stands for no such file.
    void unfinishedUpdateIsReadFromMarkerAndPendingFile_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<bool>("unfinished");
        QTest::addColumn<QString>("version");
        const QByteArray marker = R"({"game_id": 7, "version": "1.0.0"})";
        const QByteArray updating = R"({"game_id": 7, "version": "1.1.0"})";
        QTest::newRow("installed") << marker << QByteArray("-") << false << QString();
        // The one unfinished row: both files name game 7 and the pending version differs from the
        // installed one. Equal versions, as in the next row, mean that the update is whole and
        // only the mark is left.
        QTest::newRow("update under way") << marker << updating << true << "1.1.0";
        QTest::newRow("update whole, mark not yet removed")
            << QByteArray(R"({"game_id": 7, "version": "1.1.0"})") << updating << false
            << QString();
        QTest::newRow("first installation whole, mark not yet removed")
            << marker << QByteArray(R"({"game_id": 7})") << false << QString();
        // An empty pending file is not the same as none: QByteArray() writes a file of zero bytes,
        // while "-" writes nothing.
        QTest::newRow("an older launcher's installation whole, mark not yet removed")
            << marker << QByteArray() << false << QString();
        QTest::newRow("uninstall under way")
            << marker << QByteArray(R"({"game_id": 7, "uninstall": true, "installed": true})")
            << false << QString();
        QTest::newRow("first installation under way")
            << QByteArray("-") << QByteArray() << false << QString();
        QTest::newRow("no marker") << QByteArray("-") << updating << false << QString();
        QTest::newRow("marker of another game")
            << QByteArray(R"({"game_id": 8, "version": "1.0.0"})") << updating << false
            << QString();
        QTest::newRow("pending file of another game")
            << marker << QByteArray(R"({"game_id": 8, "version": "1.1.0"})") << false << QString();
        QTest::newRow("pending file not JSON")
            << marker << QByteArray("1.1.0") << false << QString();
        // Apart from its size this is the pending content of the unfinished row; one byte over 64
        // KiB makes it count for nothing.
        QTest::newRow("pending file too big")
            << marker << updating + QByteArray(65537 - updating.size(), ' ') << false << QString();
    }
    void unfinishedUpdateIsReadFromMarkerAndPendingFile()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, pending);
        QFETCH(bool, unfinished);
        QFETCH(QString, version);
        QTemporaryDir dir;
        if (marker != "-")
            writeFile(dir.path() + "/.quarns-game.json", marker);
        if (pending != "-")
            writeFile(dir.path() + "/.quarns-game.installing", pending);
        // When no update is unfinished, the caller's variable must keep its value, which this text
        // makes visible.
        QString read = "unchanged";
        QCOMPARE(readUnfinishedUpdate(dir.path(), 7, &read), unfinished);
        QCOMPARE(read, unfinished ? version : QStringLiteral("unchanged"));
        QCOMPARE(readUnfinishedUpdate(dir.path(), 7), unfinished);
    }

    // The mark of an update names the version being installed and leaves
    // the marker as it was; a folder without a marker of the game gets none.
    void updatePendingWrite()
    {
        QTemporaryDir dir;
        const QString pending = dir.path() + "/.quarns-game.installing";
        // Having nothing to mark is not a failure: the call returns true and writes no file. The
        // marker of game 8 below changes nothing for game 7.
        QVERIFY(writeUpdatePending(dir.path(), 7, "1.1.0"));
        QVERIFY(!QFileInfo::exists(pending));
        QVERIFY(writeInstallMarker(dir.path(), 8, "1.0.0"));
        QVERIFY(writeUpdatePending(dir.path(), 7, "1.1.0"));
        QVERIFY(!QFileInfo::exists(pending));

        QVERIFY(writeInstallMarker(dir.path(), 7, "1.0.0"));
        // Kept to compare byte by byte, since even a rewrite with the same version could change
        // the time in it.
        const QByteArray markerBytes = readFile(dir.path() + "/.quarns-game.json");
        // A first installation's mark is replaced.
        QVERIFY(writeInstallPending(dir.path(), 7));
        QVERIFY(writeUpdatePending(dir.path(), 7, "1.1.0"));
        const QJsonObject written = QJsonDocument::fromJson(readFile(pending)).object();
        QCOMPARE(written.value("game_id").toInt(), 7);
        QCOMPARE(written.value("version").toString(), QStringLiteral("1.1.0"));
        QCOMPARE(readFile(dir.path() + "/.quarns-game.json"), markerBytes);
        QVERIFY(hasInstallPending(dir.path()));
        QString version;
        QVERIFY(readInstallMarker(dir.path(), 7, &version));
        QCOMPARE(version, QStringLiteral("1.0.0"));
        QVERIFY(readUnfinishedUpdate(dir.path(), 7, &version));
        QCOMPARE(version, QStringLiteral("1.1.0"));

        // The marker's next write ends it, once its writer removes the mark.
        QVERIFY(writeInstallMarker(dir.path(), 7, "1.1.0"));
        // Marker and mark both say 1.1.0 now, so the update counts as finished while the mark
        // still exists. A stop between writing the marker and removing the mark therefore does no
        // harm to the reading.
        QVERIFY(!readUnfinishedUpdate(dir.path(), 7));
        removeInstallPending(dir.path());
        QVERIFY(!hasInstallPending(dir.path()));

        // A link in place of the mark is replaced, not followed.
        QTemporaryDir outside;
        const QString victim = outside.path() + "/victim";
        writeFile(victim, "keep");
        // The name is free because the mark was removed just above; QFile::link would fail
        // otherwise.
        QVERIFY(QFile::link(victim, pending));
        QVERIFY(writeUpdatePending(dir.path(), 7, "1.2.0"));
        QVERIFY(!QFileInfo(pending).isSymLink());
        QCOMPARE(readFile(victim), QByteArray("keep"));
        QVERIFY(readUnfinishedUpdate(dir.path(), 7, &version));
        QCOMPARE(version, QStringLiteral("1.2.0"));

        // A folder that cannot be written to: false, with the reason.
        if (::geteuid() != 0) {
            // The folder stays readable but no file can be created or replaced in it.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            FileWriteError error;
            QVERIFY(!writeUpdatePending(dir.path(), 7, "1.3.0", &error));
            QVERIFY(error.isSet());
            // Write permission comes back before the end, since QTemporaryDir needs it to remove
            // the folder's files.
            QVERIFY(QFile::setPermissions(dir.path(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            // The failed write left the earlier mark whole: it still names 1.2.0, not 1.3.0.
            QVERIFY(readUnfinishedUpdate(dir.path(), 7, &version));
            QCOMPARE(version, QStringLiteral("1.2.0"));
        }
    }
};

QUARNS_TEST_MAIN(TestInstallSafety)
#include "tst_installsafety.moc"
