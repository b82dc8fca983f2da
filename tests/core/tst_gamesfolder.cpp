/*
 * Checks how game ids and paths picked by the user become folders on disk. The naming and nesting
 * rules are pure string work, so they are compared from tables of made-up paths that need not
 * exist. The picker and external-game tests depend on what is on disk, so they create real folders
 * first and then compare the answer with them.
 */
#include "TestEnvironment.h"

#include "core/GamesFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

// The games-folder rules on their own, without the settings that apply them.
class TestGamesFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownFolderName_data()
    {
        QTest::addColumn<int>("gameId");
        QTest::addColumn<QString>("name");
        QTest::newRow("one digit") << 7 << "game_7";
        QTest::newRow("several digits") << 1234 << "game_1234";
        // Zero is an ordinary id: it gives game_0, not an empty name.
        QTest::newRow("zero") << 0 << "game_0";
    }
    void ownFolderName()
    {
        QFETCH(int, gameId);
        QFETCH(QString, name);
        QCOMPARE(gameFolderName(gameId), name);
        // Both functions must agree on the name, so the default folder for id 7 is
        // /srv/Games/game_7.
        QCOMPARE(defaultGameFolder("/srv/Games", gameId), "/srv/Games/" + name);
    }

    // A folder the user picked for game 7.
    void folderPickedForAGame_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("expected");
        // Nothing picked stays nothing; appending the name here would give /game_7, a folder at
        // the root.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain folder") << "/data/Games"
                                      << "/data/Games/game_7";
        QTest::newRow("trailing slash") << "/data/Games/"
                                        << "/data/Games/game_7";
        // Trailing separators are dropped however many there are, so the result has a single slash
        // before game_7.
        QTest::newRow("trailing slashes") << "/data/Games//"
                                          << "/data/Games/game_7";
        QTest::newRow("trailing backslash") << "/data/Games\\"
                                            << "/data/Games/game_7";
        // Picking the game's own folder again must not nest it as game_7/game_7.
        QTest::newRow("already its own") << "/data/Games/game_7"
                                         << "/data/Games/game_7";
        // Only a last segment equal to game_7 counts as the game's own folder. This row and the
        // next two would catch a looser match: any game_ name, a prefix such as game_77, or a
        // suffix such as xgame_7.
        QTest::newRow("another game's") << "/data/Games/game_8"
                                        << "/data/Games/game_8/game_7";
        QTest::newRow("longer number") << "/data/Games/game_77"
                                       << "/data/Games/game_77/game_7";
        QTest::newRow("name without separator") << "/data/xgame_7"
                                                << "/data/xgame_7/game_7";
        // The root is nothing but a separator, so stripping it must not lead to the empty result
        // of the first row.
        QTest::newRow("root") << "/"
                              << "/game_7";
    }
    void folderPickedForAGame()
    {
        QFETCH(QString, picked);
        QFETCH(QString, expected);
        QCOMPARE(gameFolderIn(picked, 7), expected);
    }

    // Where a folder picker opens: the folder, or the nearest one above it
    // that exists; paths relative to the working folder count from there.
    void pickerStart_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expectedRelative");
        QTest::newRow("existing folder") << "Some Games"
                                         << "Some Games";
        QTest::newRow("missing game folder") << "Some Games/game_7"
                                             << "Some Games";
        // Several missing levels are climbed in one call: game_7, b and a are absent, so Some
        // Games is the answer.
        QTest::newRow("missing chain") << "Some Games/a/b/game_7/"
                                       << "Some Games";
        // Existing is not enough: the path names a file, so the folder holding it is used.
        QTest::newRow("a file") << "Some Games/notes.txt"
                                << "Some Games";
        QTest::newRow("dot segments") << "Some Games/x/../y"
                                      << "Some Games";
    }
    void pickerStart()
    {
        QFETCH(QString, relative);
        QFETCH(QString, expectedRelative);
        // Each row gets its own temporary folder, so nothing exists below it except what the next
        // lines create.
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/Some Games"));
        QFile file(root.path() + "/Some Games/notes.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(existingFolderUrl(root.path() + '/' + relative),
                 QUrl::fromLocalFile(root.path() + '/' + expectedRelative).toString());
    }
    void pickerStartWithoutPath()
    {
        // Null and blank paths give an empty string, not the root, which is kept for absolute
        // paths with no existing folder on the way up.
        QCOMPARE(existingFolderUrl(QString()), QString());
        QCOMPARE(existingFolderUrl(" \t"), QString());
        QCOMPARE(existingFolderUrl("/no-such-root-folder/x"), QUrl::fromLocalFile("/").toString());
    }

    // Only the three known games are looked for, whatever the case and
    // spaces of the key.
    void externalGames()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QCOMPARE(detectExternalGamePath("fivem"), QString());
        // The steps build on each other: no folder gives an empty path, the outer folder is
        // accepted alone, and once the inner one exists it is preferred.
        QVERIFY(QDir().mkpath(data + "/FiveM"));
        QCOMPARE(detectExternalGamePath(" FiveM "), data + "/FiveM");
        QVERIFY(QDir().mkpath(data + "/FiveM/FiveM.app"));
        QCOMPARE(detectExternalGamePath("fivem"), data + "/FiveM/FiveM.app");
        // Removed so that a later run in the same data location meets the empty result of the
        // first check again.
        QVERIFY(QDir(data + "/FiveM").removeRecursively());
        QCOMPARE(detectExternalGamePath("minecraft"), QString());
        QCOMPARE(detectExternalGamePath(QString()), QString());
    }
};

QUARNS_TEST_MAIN(TestGamesFolder)
#include "tst_gamesfolder.moc"
