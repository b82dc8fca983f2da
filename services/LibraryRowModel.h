#pragma once

#include "services/LibraryGame.h"
#include "services/LibraryGameListModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QVariantList>
#include <QVariantMap>

// The rows of the library's sidebar: a header per group and, under an open
// group, its games. The groups are the user's own categories in the
// service's order, then the installed and then the installable games that no
// category holds; a search keeps the games whose title contains it (case
// folded, trimmed) and hides the categories it empties. A change of any input
// recomputes the rows and tells the view only what changed: the rows that
// stay at both ends are kept (a changed count or state by dataChanged) and
// only the differing middle is removed and inserted, so a keystroke or an
// install does not rebuild every delegate.
class LibraryRowModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The owned games (LibraryGameRecord maps), in library order.
    Q_PROPERTY(QVariantList games READ games WRITE setGames NOTIFY gamesChanged)
    // Hands each list of its libraryLoaded(QJsonArray) to the model as its
    // games, without a trip through script values (thousands of records).
    Q_PROPERTY(QObject *librarySource READ librarySource WRITE setLibrarySource NOTIFY
                   librarySourceChanged)
    // The user's categories (maps with "id", "name" and "gameIds").
    Q_PROPERTY(QVariantList categories READ categories WRITE setCategories NOTIFY categoriesChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // Group key -> true for a collapsed group.
    Q_PROPERTY(QVariantMap collapsed READ collapsed WRITE setCollapsed NOTIFY collapsedChanged)
    // Answers localInstall(gameId) with a map whose "installed" says whether
    // the game is on this computer and whose "state" names its install state
    // (GamesService::localInstall). Asked once per game and revision; a
    // source with installStatesAmong(QList<int>) (the states other than ""
    // by id) or installedAmong(QList<int>) is asked for all games at once.
    Q_PROPERTY(QObject *installSource READ installSource WRITE setInstallSource NOTIFY
                   installSourceChanged)
    // Every change reads the install state of each game afresh.
    Q_PROPERTY(
        int localRevision READ localRevision WRITE setLocalRevision NOTIFY localRevisionChanged)
    // The translated titles of the two fixed groups, "%1" for the count.
    Q_PROPERTY(
        QString installedTitle READ installedTitle WRITE setInstalledTitle NOTIFY titlesChanged)
    Q_PROPERTY(QString installableTitle READ installableTitle WRITE setInstallableTitle NOTIFY
                   titlesChanged)
    // The groups as maps ("key", "categoryId", "name", "title", "games"),
    // made when asked.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY rowsChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY rowsChanged)
    // The games the search keeps, in library order.
    Q_PROPERTY(LibraryGameListModel *matches READ matches CONSTANT)
    // How many games there are; told on every new list of games.
    Q_PROPERTY(int gameCount READ gameCount NOTIFY gamesChanged)

public:
    enum Role {
        HeaderRole = Qt::UserRole + 1,
        KeyRole,      // the group's key, also on its game rows
        TitleRole,    // a header's "NAME (n)", a game's title as given
        ExpandedRole, // headers: the group is open
        CategoryIdRole,
        NameRole, // headers: the category's own name
        GameRole, // games: the LibraryGameRecord
        GameIdRole,
        InstalledRole,
        InstallStateRole, // games: the install state ("", "installed", "updateUnfinished", ...)
    };

    explicit LibraryRowModel(QObject *parent = nullptr);

    // The rows are made once all properties of a new model are set.
    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList games() const;
    void setGames(const QVariantList &games);
    QObject *librarySource() const { return m_librarySource; }
    void setLibrarySource(QObject *source);
    QVariantList categories() const { return m_categoryList; }
    void setCategories(const QVariantList &categories);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    QVariantMap collapsed() const { return m_collapsed; }
    void setCollapsed(const QVariantMap &collapsed);
    QObject *installSource() const { return m_installSource; }
    void setInstallSource(QObject *source);
    int localRevision() const { return m_localRevision; }
    void setLocalRevision(int revision);
    QString installedTitle() const { return m_installedTitle; }
    void setInstalledTitle(const QString &title);
    QString installableTitle() const { return m_installableTitle; }
    void setInstallableTitle(const QString &title);

    QVariantList groups() const;
    int groupCount() const { return int(m_groups.size()); }
    LibraryGameListModel *matches() const { return m_matches; }
    int gameCount() const { return int(m_games.size()); }
    // The record of the game with this id; null when there is none.
    Q_INVOKABLE QVariant recordOf(int gameId) const;
    // Whether the groups count the game as installed at this revision (the
    // install source is asked for a game not known yet).
    Q_INVOKABLE bool isInstalled(int gameId) const;
    // The game's install state at this revision, as the install source
    // names it.
    Q_INVOKABLE QString installState(int gameId) const;

    // The search text as compared: trimmed, in lower case.
    static QString searchKey(const QString &filter);

Q_SIGNALS:
    void gamesChanged();
    void librarySourceChanged();
    void categoriesChanged();
    void filterChanged();
    void collapsedChanged();
    void installSourceChanged();
    void localRevisionChanged();
    void titlesChanged();
    void rowsChanged();

public Q_SLOTS:
    // The games as the server sent them.
    void setLibrary(const QJsonArray &library);

private:
    using Game = LibraryGame;
    struct Category {
        int id = 0;
        QString name;
    };
    struct Group {
        QString key;
        int categoryId = 0;
        QString name;
        QString title;
        QList<int> games; // indexes into m_games
        bool expanded = true;

        bool sameLook(const Group &other) const;
    };
    // Two numbers a row, so thousands of them cost a keystroke little.
    struct Row {
        int group = 0; // index into m_groups
        int game = -1; // index into m_games; -1 for the header
    };

    // Asks the install source about every game in gameIds not yet known,
    // at once where it can.
    void learnInstalled(const QList<int> &gameIds) const;
    void gamesReplaced();
    // Makes the rows again; `reset` replaces them all (new game records),
    // `installChanged` tells the kept rows that their install state may
    // have changed.
    void recompute(bool reset, bool installChanged = false);

    QPointer<QObject> m_librarySource;
    QVariantList m_categoryList;
    QList<Game> m_games;
    QList<Category> m_categories;
    QHash<int, QList<int>> m_categoriesOfGame; // game id -> category indexes
    QString m_filter;
    QVariantMap m_collapsed;
    QPointer<QObject> m_installSource;
    bool m_installSourceAnswersMany = false;
    bool m_installSourceAnswersStates = false;
    int m_localRevision = 0;
    // Both for m_localRevision: whether installed, and the state where it
    // is not "" (a game without an entry in m_installed is not known yet).
    mutable QHash<int, bool> m_installed;
    mutable QHash<int, QString> m_states;
    QString m_installedTitle = QStringLiteral("INSTALLED (%1)");
    QString m_installableTitle = QStringLiteral("INSTALLABLE (%1)");
    QList<Group> m_groups;
    QList<Row> m_rows;
    LibraryGameListModel *m_matches;
    bool m_complete = true;
};
