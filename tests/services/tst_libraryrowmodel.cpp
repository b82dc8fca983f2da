/*
 * Checks how LibraryRowModel turns games, categories, a search text and install states into groups
 * and sidebar rows, and how it fills the flat tile list reached through matches(). Test functions
 * feed a fresh model through its setters, with small QObject sources answering in place of the
 * games service where needed, and compare the outcome as short strings or id lists. Signal spies
 * show how much of a change the view was told, while counters in the sources show how often the
 * model asked. Install answers are kept between searches, so a test that changes a source
 * afterwards must also raise the local revision.
 */
#include "TestEnvironment.h"

#include "services/LibraryRowModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers localInstall as the games service does, for a chosen set of
// installed games, and counts the questions.
class InstallSource : public QObject {
    Q_OBJECT
public:
    // Tests edit this list directly and nothing notifies the model, so an edit made after the
    // model has asked shows up only once setLocalRevision is called.
    QList<int> installed;
    // Goes up with each localInstall call, which lets a test tell a remembered answer from a new
    // question.
    int asked = 0;
    // Q_INVOKABLE puts the method into the meta-object, where it can be found and called by name.
    // That matters because the source classes used here have no common interface beyond QObject
    // and differ in which questions they can answer.
    Q_INVOKABLE QVariantMap localInstall(int gameId)
    {
        ++asked;
        return {{"installed", installed.contains(gameId)}};
    }
};

// Answers installedAmong as well, as the games service does.
class BatchInstallSource : public InstallSource {
    Q_OBJECT
public:
    // One entry per installedAmong call, holding the ids as they came, so both the number of
    // questions and the order of the ids can be compared.
    QList<QList<int>> batches;
    Q_INVOKABLE QList<int> installedAmong(const QList<int> &gameIds)
    {
        batches.append(gameIds);
        QList<int> out;
        // Walks the ids asked for, not the installed list, so the answer keeps the order of the
        // question and leaves out games nobody asked about. With installed = {2, 4}, asking for 1
        // to 5 gives {2, 4}.
        for (int id : gameIds) {
            if (installed.contains(id))
                out.append(id);
        }
        return out;
    }
};

// Answers installStatesAmong and localInstall with a chosen install state
// per game, as the games service does.
class StateInstallSource : public QObject {
    Q_OBJECT
public:
    // A game without an entry reads as an empty string, because QHash::value returns a
    // default-constructed QString, and empty means that the game has no install state.
    QHash<int, QString> states;
    // Filled by installedAmong and installStatesAmong alike, so a size of 1 also proves that the
    // model did not put both questions for the same games.
    QList<QList<int>> batches;
    int asked = 0;
    // Decides the plain yes or no. "uninstalling" gives false here although the model lists such a
    // game in the installed group, so being installed and being grouped as installed are two
    // different things.
    static bool installedIn(const QString &state)
    {
        return state == "installed" || state == "updateUnfinished";
    }
    Q_INVOKABLE QVariantMap localInstall(int gameId)
    {
        ++asked;
        return {{"installed", installedIn(states.value(gameId))}, {"state", states.value(gameId)}};
    }
    Q_INVOKABLE QList<int> installedAmong(const QList<int> &gameIds)
    {
        batches.append(gameIds);
        QList<int> out;
        for (int id : gameIds) {
            if (installedIn(states.value(id)))
                out.append(id);
        }
        return out;
    }
    Q_INVOKABLE QVariantMap installStatesAmong(const QList<int> &gameIds)
    {
        batches.append(gameIds);
        QVariantMap out;
        for (int id : gameIds) {
            // Games without a state are left out instead of sent as empty strings, so a missing
            // key must be read as no state. The keys are text because a QVariantMap is keyed by
            // QString: game 3 is found under "3".
            if (!states.value(id).isEmpty())
                out.insert(QString::number(id), states.value(id));
        }
        return out;
    }
};

// Hands out lists the way the games service does.
class LibrarySource : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Tests emit this themselves. The connection is direct within one thread, so the model has
    // taken the new list by the time the emit returns and can be checked on the next line.
    void libraryLoaded(const QJsonArray &games);
};

// The titles are chosen to separate the search cases. "abc" is found in games 1 and 2 whatever the
// letter case, but not in game 3, whose letters have spaces between them; "a b" finds only game 3.
// Game 4 has no title key at all, to show that a missing title is neither matched nor an error.
QVariantList library()
{
    return {QVariantMap{{"id", 1}, {"title", "The abc game"}},
            QVariantMap{{"id", 2}, {"title", "ABCDE"}}, QVariantMap{{"id", 3}, {"title", "A B C"}},
            QVariantMap{{"id", 4}}, QVariantMap{{"id", 5}, {"title", "Zed"}}};
}

// The same games as the server sends them.
QJsonArray sentLibrary()
{
    // Derived from library() so the two forms of the list cannot drift apart when a game is added
    // or changed.
    return QJsonArray::fromVariantList(library());
}

// The id returns in the group's key, as "cat-10" for 10, and the name returns in upper case with a
// count in the title, while NameRole keeps it as written here.
QVariantMap category(int id, const QString &name, const QVariantList &gameIds)
{
    return {{"id", id}, {"name", name}, {"gameIds", gameIds}};
}

// "key|title|ids" per group.
QStringList summary(const LibraryRowModel &model)
{
    QStringList out;
    // The count inside the title comes from the model and the ids are listed separately, so a
    // count that disagrees with the games shows up in the comparison. A group without games ends
    // in a bare bar, as in "cat-11|SPÄTER (0)|".
    for (const QVariant &value : model.groups()) {
        const QVariantMap group = value.toMap();
        QStringList ids;
        for (const QVariant &game : group.value("games").toList())
            ids.append(QString::number(game.toMap().value("id").toInt()));
        out.append(group.value("key").toString() + "|" + group.value("title").toString() + "|" +
                   ids.join(","));
    }
    return out;
}

// "h:key:open" for headers, "g:id" for games.
QStringList rows(const LibraryRowModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        // The role read next depends on the kind of row: KeyRole also answers for a game row, with
        // the key of its group, so it cannot be used to tell headers from games.
        if (index.data(LibraryRowModel::HeaderRole).toBool())
            out.append("h:" + index.data(LibraryRowModel::KeyRole).toString() + ":" +
                       (index.data(LibraryRowModel::ExpandedRole).toBool() ? "open" : "closed"));
        else
            out.append("g:" + QString::number(index.data(LibraryRowModel::GameIdRole).toInt()));
    }
    return out;
}

QList<int> matchIds(const LibraryGameListModel &matches)
{
    QList<int> out;
    for (int i = 0; i < matches.rowCount(); ++i)
        out.append(matches.index(i).data(LibraryGameListModel::GameIdRole).toInt());
    return out;
}

} // namespace

// The sidebar's groups and rows, and that a change tells the view only what
// changed.
class TestLibraryRowModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is the typed filter and the ids it should leave. Outer spaces are dropped and
    // letter case is ignored, so "  ABC " acts as "abc", and a filter of spaces alone acts as no
    // filter. "undefined" guards against a missing title being turned into that word and then
    // matched.
    void searchKey_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("spaces around") << "  ABC " << QList<int>{1, 2};
        QTest::newRow("spaces only") << "   " << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("empty") << "" << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("no title never matches") << "undefined" << QList<int>{};
        QTest::newRow("inner space kept") << "a b" << QList<int>{3};
        QTest::newRow("nothing") << "xyz" << QList<int>{};
    }
    void searchKey()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        LibraryRowModel model;
        model.setGames(library());
        model.setFilter(filter);
        QList<int> shown;
        for (int i = 0; i < model.rowCount(); ++i) {
            const int id = model.index(i).data(LibraryRowModel::GameIdRole).toInt();
            // Header rows have no game id and read as 0 here, so this test skips them. With no
            // categories and no install source the games all sit in one group, which is why the
            // remaining ids come out in library order.
            if (id > 0)
                shown.append(id);
        }
        QCOMPARE(shown, expected);
        // The home page's tiles: the same games.
        QCOMPARE(matchIds(*model.matches()), expected);
    }

    // The expected lists also fix where a game belongs: one that is in a category is left out of
    // both fixed groups, while one in two categories appears in each of them. In "category first",
    // games 1 and 2 go to the category, 5 is installed, and only 3 and 4 remain installable.
    void groups_data()
    {
        QTest::addColumn<QVariantList>("categories");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("installed");
        QTest::addColumn<QStringList>("expected");
        // No game has the id 99, so the group must count 2 and not 3.
        const QVariantMap fav = category(10, "Favourites", {1, 2, 99});
        // The umlaut checks that the title is put in upper case by Unicode rules and not for ASCII
        // letters alone.
        const QVariantMap empty = category(11, "Später", {});
        const QVariantMap both = category(12, "mine", {2});
        QTest::newRow("no categories")
            << QVariantList{} << "" << QList<int>{2}
            << QStringList{"installed|INSTALLED (1)|2", "installable|INSTALLABLE (4)|1,3,4,5"};
        QTest::newRow("empty fixed group not shown")
            << QVariantList{} << "" << QList<int>{}
            << QStringList{"installable|INSTALLABLE (5)|1,2,3,4,5"};
        QTest::newRow("category first, unknown ids ignored")
            << QVariantList{fav} << "" << QList<int>{5}
            << QStringList{"cat-10|FAVOURITES (2)|1,2", "installed|INSTALLED (1)|5",
                           "installable|INSTALLABLE (2)|3,4"};
        QTest::newRow("counts follow the search") << QVariantList{fav} << "game" << QList<int>{}
                                                  << QStringList{"cat-10|FAVOURITES (1)|1"};
        // All games are installed here, so the installable group has nothing left and disappears,
        // while the empty category stays with a count of 0. Fixed groups and categories follow
        // different rules when empty.
        QTest::newRow("empty category shown without search")
            << QVariantList{empty} << "" << QList<int>{1, 2, 3, 4, 5}
            << QStringList{"cat-11|SPÄTER (0)|", "installed|INSTALLED (5)|1,2,3,4,5"};
        QTest::newRow("empty category hidden while searching")
            << QVariantList{empty} << "zed" << QList<int>{}
            << QStringList{"installable|INSTALLABLE (1)|5"};
        QTest::newRow("a game in two categories")
            << QVariantList{fav, both} << "" << QList<int>{}
            << QStringList{"cat-10|FAVOURITES (2)|1,2", "cat-12|MINE (1)|2",
                           "installable|INSTALLABLE (3)|3,4,5"};
        QTest::newRow("no match at all")
            << QVariantList{fav} << "qqq" << QList<int>{} << QStringList{};
    }
    void groups()
    {
        QFETCH(QVariantList, categories);
        QFETCH(QString, filter);
        QFETCH(QList<int>, installed);
        QFETCH(QStringList, expected);
        InstallSource source;
        // Filled before the model gets the source, because the answers are kept once the games
        // have been set.
        source.installed = installed;
        LibraryRowModel model;
        // Listens to the model's signals from here on and fails the test when rows change without
        // matching begin and end calls or when an index is inconsistent. It has to be attached
        // before the setters run in order to see their changes.
        QAbstractItemModelTester tester(&model);
        model.setInstallSource(&source);
        // Games, categories and filter arrive one after another, so the expected groups have to
        // come out of successive updates to a filled model and not just of one build from complete
        // input.
        model.setGames(library());
        model.setCategories(categories);
        model.setFilter(filter);
        QCOMPARE(summary(model), expected);
        QCOMPARE(model.groupCount(), expected.size());
    }

    // The tiles follow the search in library order; games that stay at both
    // ends keep their rows, and new records replace them all.
    void matchesKeepWhatStays()
    {
        LibraryRowModel model;
        LibraryGameListModel &matches = *model.matches();
        QAbstractItemModelTester tester(&matches);
        // Game 5 is put in a category to show that the tiles ignore the grouping: it still comes
        // last, in library order, although its group comes first in the sidebar.
        model.setCategories({category(10, "Fav", {5})});
        model.setGames(library());
        QCOMPARE(matchIds(matches), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(matches.index(0).data(LibraryGameListModel::TitleRole).toString(),
                 QString("The abc game"));
        QCOMPARE(matches.index(3).data(LibraryGameListModel::TitleRole).toString(), QString());
        QCOMPARE(matches.index(4).data(LibraryGameListModel::GameRole).toMap().value("title"),
                 QVariant("Zed"));
        // The spies start after the first fill, so their counts cover only the changes below.
        QSignalSpy reset(&matches, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&matches, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&matches, &QAbstractItemModel::rowsInserted);
        QSignalSpy count(&matches, &LibraryGameListModel::countChanged);

        model.setFilter("abc");
        QCOMPARE(matchIds(matches), (QList<int>{1, 2}));
        // Games 1 and 2 keep rows 0 and 1, so one removal of rows 2 to 4 is enough. Arguments 1
        // and 2 of rowsRemoved and rowsInserted are the first and last row, both included.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 2);
        QCOMPARE(removed[0][2].toInt(), 4);
        QCOMPARE(count.count(), 1);

        model.setCollapsed({{"cat-10", true}}); // the sidebar's business only
        QCOMPARE(removed.count() + inserted.count(), 1);

        model.setFilter("");
        QCOMPARE(matchIds(matches), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 2);
        QCOMPARE(inserted[0][2].toInt(), 4);
        QCOMPARE(reset.count(), 0);

        model.setFilter("qqq");
        QCOMPARE(matches.rowCount(), 0);
        // New records arriving during a search must pass the current filter too, so the list stays
        // empty instead of showing the whole library.
        model.setGames(library());
        QCOMPARE(matchIds(matches), QList<int>{});
        model.setFilter("");
        model.setGames(library());
        // Both setGames calls after the last check have to reset the list, even the one that found
        // no match. The bound is a minimum, so further resets would not fail the test.
        QVERIFY(reset.count() >= 2);
        QCOMPARE(matchIds(matches), (QList<int>{1, 2, 3, 4, 5}));
    }

    void recordOfAGame()
    {
        LibraryRowModel model;
        model.setLibrary(sentLibrary());
        QCOMPARE(model.gameCount(), 5);
        QCOMPARE(model.recordOf(5).toMap().value("title"), QVariant("Zed"));
        QVERIFY(model.recordOf(6).isNull());
        // isNull() is also true for an invalid QVariant, which QML sees as undefined. The type
        // check makes sure that an unknown id gives a real null.
        QCOMPARE(model.recordOf(6).metaType(), QMetaType::fromType<std::nullptr_t>());
    }

    void rowsFollowTheOpenGroups()
    {
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        model.setGames(library());
        model.setCategories({category(10, "Fav", {1, 2})});
        // Collapsing drops the group's game rows but keeps its header, which the view needs to
        // open the group again.
        model.setCollapsed({{"cat-10", true}});
        QCOMPARE(rows(model),
                 (QStringList{"h:cat-10:closed", "h:installable:open", "g:3", "g:4", "g:5"}));
        // The map replaces the former one as a whole, and a key that is absent means open, so an
        // empty map opens every group.
        model.setCollapsed({});
        QCOMPARE(rows(model), (QStringList{"h:cat-10:open", "g:1", "g:2", "h:installable:open",
                                           "g:3", "g:4", "g:5"}));
        // Row 1 is the first game below the Fav header. Its KeyRole names the group it is shown
        // in, while TitleRole gives the game's own title and not the group's.
        const QModelIndex game = model.index(1);
        QCOMPARE(game.data(LibraryRowModel::KeyRole).toString(), QString("cat-10"));
        QCOMPARE(game.data(LibraryRowModel::TitleRole).toString(), QString("The abc game"));
        QCOMPARE(game.data(LibraryRowModel::GameRole).toMap().value("id").toInt(), 1);
        QCOMPARE(model.index(0).data(LibraryRowModel::NameRole).toString(), QString("Fav"));
        QCOMPARE(model.index(0).data(LibraryRowModel::CategoryIdRole).toInt(), 10);
    }

    // A keystroke replaces only the rows between those that stay; the kept
    // header whose count changed is told by dataChanged, never a reset.
    void aChangeTouchesOnlyWhatChanged()
    {
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        model.setGames(library());
        model.setCategories({category(10, "Fav", {1, 2})});
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // The seven rows are the Fav header, games 1 and 2, the installable header and games 3 to
        // 5. The first three stay, so rows 3 to 6 go in a single removal.
        model.setFilter("abc"); // keeps 1 and 2 in Fav; the installable group goes
        QCOMPARE(rows(model), (QStringList{"h:cat-10:open", "g:1", "g:2"}));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 3);
        QCOMPARE(removed[0][2].toInt(), 6);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 0); // "FAV (2)" still

        model.setFilter("the");
        QCOMPARE(rows(model), (QStringList{"h:cat-10:open", "g:1"}));
        QCOMPARE(reset.count(), 0);
        // Only game 1 matches "the", so the header stays in place but its title goes from "FAV
        // (2)" to "FAV (1)". Without this signal the view would go on showing the old count.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
        QCOMPARE(model.index(0).data(LibraryRowModel::TitleRole).toString(), QString("FAV (1)"));

        model.setFilter("");
        QCOMPARE(rows(model), (QStringList{"h:cat-10:open", "g:1", "g:2", "h:installable:open",
                                           "g:3", "g:4", "g:5"}));
        QCOMPARE(reset.count(), 0);
        // Header and game 1 are still in rows 0 and 1, so the five missing rows come back as one
        // block, 2 to 6.
        QCOMPARE(inserted.last()[1].toInt(), 2);
        QCOMPARE(inserted.last()[2].toInt(), 6);

        // New game records replace everything.
        model.setGames(library());
        QCOMPARE(reset.count(), 1);
    }

    // Rows kept at the end of the list while a group before them goes still
    // show their own group: its key, its title with the new count.
    void keptRowsFollowTheirGroup()
    {
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        model.setGames(library());
        model.setCategories({category(10, "Fav", {1}), category(20, "Other", {2, 3, 4, 5})});
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // Other moves from second group to first when Fav disappears. A kept row that still
        // pointed to its group by the old position would now read the wrong group or none, which
        // the key, title and category checks below would catch.
        model.setFilter("d"); // ABCDE and Zed: Fav goes, Other keeps two
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rows(model), (QStringList{"h:cat-20:open", "g:2", "g:5"}));
        QCOMPARE(model.index(0).data(LibraryRowModel::TitleRole).toString(), QString("OTHER (2)"));
        QCOMPARE(model.index(2).data(LibraryRowModel::TitleRole).toString(), QString("Zed"));
        QCOMPARE(model.index(2).data(LibraryRowModel::CategoryIdRole).toInt(), 20);

        model.setFilter("");
        QCOMPARE(rows(model), (QStringList{"h:cat-10:open", "g:1", "h:cat-20:open", "g:2", "g:3",
                                           "g:4", "g:5"}));
        QCOMPARE(model.index(2).data(LibraryRowModel::TitleRole).toString(), QString("OTHER (4)"));
        QCOMPARE(model.index(6).data(LibraryRowModel::KeyRole).toString(), QString("cat-20"));
        // The name belongs to headers; a game row gives an empty string, though it does answer for
        // its group's key and category id.
        QCOMPARE(model.index(6).data(LibraryRowModel::NameRole).toString(), QString());
    }

    // The install state is asked once per game and revision; a new
    // revision asks again and moves a game between the fixed groups.
    void installStatePerRevision()
    {
        InstallSource source;
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        model.setInstallSource(&source);
        model.setGames(library());
        QCOMPARE(summary(model), QStringList{"installable|INSTALLABLE (5)|1,2,3,4,5"});
        // Five games and five questions: this source has no method for many games at once, so the
        // model falls back to localInstall for each.
        const int asked = source.asked;
        QCOMPARE(asked, 5);
        model.setFilter("a");
        model.setFilter("");
        // Neither searching nor reading InstalledRole, as a view does while painting, may lead to
        // another question.
        for (int i = 0; i < model.rowCount(); ++i)
            model.index(i).data(LibraryRowModel::InstalledRole);
        QCOMPARE(source.asked, asked);

        source.installed = {3};
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The new revision makes the model forget its answers and ask for all five games again,
        // taking the count from 5 to 10. Game 3 then moves up to row 1, below the new installed
        // header.
        model.setLocalRevision(1);
        QCOMPARE(summary(model),
                 (QStringList{"installed|INSTALLED (1)|3", "installable|INSTALLABLE (4)|1,2,4,5"}));
        QCOMPARE(source.asked, asked + 5);
        QVERIFY(!changed.isEmpty());
        // Argument 2 of dataChanged is the list of changed roles. A view that updates by role
        // would keep showing the old state if InstalledRole were not named.
        QVERIFY(changed.last()[2].value<QList<int>>().contains(LibraryRowModel::InstalledRole));
        QVERIFY(model.index(1).data(LibraryRowModel::InstalledRole).toBool());
    }

    // The records as sent give the same groups, rows and search as the
    // same records as maps, and hand out the same maps.
    void sentRecordsActLikeMaps_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("all") << "";
        QTest::newRow("search") << " abc";
        QTest::newRow("no title") << "undefined";
    }
    void sentRecordsActLikeMaps()
    {
        QFETCH(QString, filter);
        InstallSource source;
        source.installed = {5};
        LibraryRowModel maps;
        LibraryRowModel sent;
        QAbstractItemModelTester tester(&sent);
        // Both models get the same source, categories and filter before any games, so the form of
        // the records is the only difference between them. Game 4 in the category brings the
        // missing title into the comparison.
        for (LibraryRowModel *model : {&maps, &sent}) {
            model->setInstallSource(&source);
            model->setCategories({category(10, "Fav", {1, 4})});
            model->setFilter(filter);
        }
        maps.setGames(library());
        sent.setLibrary(sentLibrary());
        QCOMPARE(summary(sent), summary(maps));
        QCOMPARE(rows(sent), rows(maps));
        QCOMPARE(sent.games(), maps.games());
        // The row-by-row comparison relies on the rows() check above, which has already shown that
        // both models have the same number of rows in the same order.
        for (int i = 0; i < sent.rowCount(); ++i) {
            for (int role : {int(LibraryRowModel::TitleRole), int(LibraryRowModel::GameRole),
                             int(LibraryRowModel::InstalledRole)})
                QCOMPARE(sent.index(i).data(role), maps.index(i).data(role));
        }
    }

    // Each list the source hands out replaces the games; a replaced source
    // is no longer heard.
    void librarySourceReplacesTheGames()
    {
        LibrarySource first;
        LibrarySource second;
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        QSignalSpy gamesChanged(&model, &LibraryRowModel::gamesChanged);
        model.setLibrarySource(&first);
        Q_EMIT first.libraryLoaded(sentLibrary());
        QCOMPARE(gamesChanged.count(), 1);
        QCOMPARE(summary(model), QStringList{"installable|INSTALLABLE (5)|1,2,3,4,5"});

        model.setLibrarySource(&second);
        // An empty list from the replaced source would clear the model if it were still connected.
        // Six rows, one header and five games, show that it was not heard.
        Q_EMIT first.libraryLoaded({});
        QCOMPARE(model.rowCount(), 6);
        Q_EMIT second.libraryLoaded(QJsonArray{QJsonObject{{"id", 8}, {"title", "Eight"}}});
        QCOMPARE(summary(model), QStringList{"installable|INSTALLABLE (1)|8"});
        // One change for each list that was accepted; neither setting a source nor the ignored
        // list adds to the count.
        QCOMPARE(gamesChanged.count(), 2);
    }

    // A source that can answer for many games at once is asked once for all
    // games, and never game by game.
    void installStateAskedAtOnce()
    {
        BatchInstallSource source;
        source.installed = {2, 4};
        LibraryRowModel model;
        model.setInstallSource(&source);
        model.setCategories({category(10, "Fav", {1})});
        model.setGames(library());
        // Source and categories are set while there are no games, which must not cause a question.
        // The single batch that follows holds the whole library in order, including game 1,
        // although its category already decides its group.
        QCOMPARE(source.batches, (QList<QList<int>>{{1, 2, 3, 4, 5}}));
        QCOMPARE(source.asked, 0);
        QCOMPARE(summary(model), (QStringList{"cat-10|FAV (1)|1", "installed|INSTALLED (2)|2,4",
                                              "installable|INSTALLABLE (2)|3,5"}));
        model.setFilter("z");
        model.setFilter("");
        for (int i = 0; i < model.rowCount(); ++i)
            model.index(i).data(LibraryRowModel::InstalledRole);
        QCOMPARE(source.batches.size(), 1);
        QCOMPARE(source.asked, 0);

        // Changed without notice to the model, so it takes the new revision to fetch it: one more
        // batch, after which game 3 changes places with 2 and 4.
        source.installed = {3};
        model.setLocalRevision(1);
        QCOMPARE(source.batches.size(), 2);
        QCOMPARE(summary(model), (QStringList{"cat-10|FAV (1)|1", "installed|INSTALLED (1)|3",
                                              "installable|INSTALLABLE (3)|2,4,5"}));
    }

    // Each game row names its install state: an unfinished update counts as
    // installed, a stopped uninstall and an unfinished first installation
    // do not; a game being uninstalled stays among the installed games
    // until the uninstall ends. All games' states come with one question,
    // and a new revision asks again.
    void installStateOfEachRow()
    {
        StateInstallSource source;
        source.states = {{1, "installed"},
                         {2, "updateUnfinished"},
                         {3, "uninstalling"},
                         {4, "uninstallUnfinished"},
                         {5, "installUnfinished"}};
        LibraryRowModel model;
        QAbstractItemModelTester tester(&model);
        model.setInstallSource(&source);
        model.setGames(library());
        QCOMPARE(source.batches, (QList<QList<int>>{{1, 2, 3, 4, 5}}));
        QCOMPARE(summary(model),
                 (QStringList{"installed|INSTALLED (3)|1,2,3", "installable|INSTALLABLE (2)|4,5"}));
        QStringList states;
        for (int i = 0; i < model.rowCount(); ++i)
            states.append(model.index(i).data(LibraryRowModel::InstallStateRole).toString());
        // The two empty strings are the header rows 0 and 4, which have no install state; the
        // others follow the groups, with games 1 to 3 first and then 4 and 5.
        QCOMPARE(states, (QStringList{"", "installed", "updateUnfinished", "uninstalling", "",
                                      "uninstallUnfinished", "installUnfinished"}));
        // Game 3 is listed under INSTALLED while it is being uninstalled, yet isInstalled answers
        // no, so code that needs a usable installation must not go by the group.
        QVERIFY(!model.isInstalled(3));
        QCOMPARE(model.installState(4), QStringLiteral("uninstallUnfinished"));
        QCOMPARE(source.asked, 0);

        // Replaces the whole table, so games 1, 2, 4 and 5 lose their state and are missing from
        // the next answer. The model must drop what it knew of them, or game 4 would keep
        // "uninstallUnfinished".
        source.states = {{3, "installed"}};
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setLocalRevision(1);
        QCOMPARE(source.batches.size(), 2);
        QCOMPARE(summary(model),
                 (QStringList{"installed|INSTALLED (1)|3", "installable|INSTALLABLE (4)|1,2,4,5"}));
        QVERIFY(!changed.isEmpty());
        QVERIFY(changed.last()[2].value<QList<int>>().contains(LibraryRowModel::InstallStateRole));
        QCOMPARE(model.installState(3), QStringLiteral("installed"));
        QCOMPARE(model.installState(4), QString());

        // A game asked alone reads its state from localInstall.
        LibraryRowModel single;
        InstallSource plain;
        plain.installed = {5};
        single.setInstallSource(&plain);
        // No games have been set, so there was no batch to answer from. This source sends only the
        // "installed" flag and no "state", and the model derives the name from the flag:
        // "installed" for yes, empty for no.
        QCOMPARE(single.installState(5), QStringLiteral("installed"));
        QCOMPARE(single.installState(4), QString());
    }

    void translatedTitles()
    {
        LibraryRowModel model;
        model.setGames(library());
        // The title is set after the games, so the header already shown has to take the new text,
        // with %1 replaced by the current count of 5.
        model.setInstallableTitle("INSTALLIERBAR (%1)");
        QCOMPARE(model.index(0).data(LibraryRowModel::TitleRole).toString(),
                 QString("INSTALLIERBAR (5)"));
    }
};

// The classes marked Q_OBJECT are defined in a .cpp file, so moc's output for them has to be
// included below, after their definitions; without it their signals and meta-objects would have no
// code and linking would fail.
QUARNS_TEST_MAIN(TestLibraryRowModel)

#include "tst_libraryrowmodel.moc"
