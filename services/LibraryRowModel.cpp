/*
 * Turns the games, categories, search text, collapsed map and install states into one flat list of
 * header and game rows. A setter for any of these stores its input, emits its signal and ends in
 * recompute, which groups the matching games, hands the matches to m_matches and moves m_rows from
 * the old list to the new one in steps a view can follow. Rows hold only indexes into m_groups and
 * m_games, so data looks up the rest when asked. Install states are cached in m_installed and
 * m_states, which learnInstalled and isInstalled fill and a new source or revision empties.
 */
#include "LibraryRowModel.h"

#include <QJsonValue>
#include <QMetaObject>

#include <algorithm>
#include <utility>

bool LibraryRowModel::Group::sameLook(const Group &other) const
{
    return title == other.title && expanded == other.expanded && name == other.name &&
           categoryId == other.categoryId;
}

LibraryRowModel::LibraryRowModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_matches(new LibraryGameListModel(this))
{
}

QVariant LibraryRowModel::recordOf(int gameId) const
{
    for (const Game &game : m_games) {
        if (game.id == gameId)
            return game.recordMap();
    }
    // Reaches QML as null, where an empty QVariant would arrive as undefined.
    return QVariant::fromValue(nullptr);
}

// setGames and setLibrary fold the titles with the same toLower, so recompute can compare the two
// directly: "  RaCe " becomes "race".
QString LibraryRowModel::searchKey(const QString &filter)
{
    return filter.trimmed().toLower();
}

void LibraryRowModel::componentComplete()
{
    // m_complete starts out true, so a model made in C++ recomputes at each change. Only
    // classBegin turns it off, and the full reset here catches up on what was set since.
    m_complete = true;
    recompute(true);
}

int LibraryRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> LibraryRowModel::roleNames() const
{
    return {{HeaderRole, "header"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {ExpandedRole, "expanded"},
            {CategoryIdRole, "categoryId"},
            {NameRole, "name"},
            {GameRole, "game"},
            {GameIdRole, "gameId"},
            {InstalledRole, "installed"},
            {InstallStateRole, "installState"}};
}

QVariant LibraryRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    // A row on its way out may still name a group of the former list.
    if (row.group >= m_groups.size())
        return {};
    const Group &group = m_groups.at(row.group);
    // Null marks a header row; the roles below branch on it.
    const Game *game = row.game >= 0 ? &m_games.at(row.game) : nullptr;
    switch (role) {
    case HeaderRole:
        return game == nullptr;
    case KeyRole:
        return group.key;
    case TitleRole:
        return game ? game->title : group.title;
    case ExpandedRole:
        return game ? false : group.expanded;
    case CategoryIdRole:
        return group.categoryId;
    case NameRole:
        return game ? QString() : group.name;
    case GameRole:
        return game ? QVariant(game->recordMap()) : QVariant();
    case GameIdRole:
        return game ? game->id : 0;
    // May ask the install source, as a game in a category can still be unknown when its row is
    // first read.
    case InstalledRole:
        return game ? isInstalled(game->id) : false;
    case InstallStateRole:
        return game ? installState(game->id) : QString();
    default:
        return {};
    }
}

QVariantList LibraryRowModel::games() const
{
    QVariantList out;
    out.reserve(m_games.size());
    for (const Game &game : m_games)
        out.append(game.recordMap());
    return out;
}

void LibraryRowModel::setGames(const QVariantList &games)
{
    m_games.clear();
    m_games.reserve(games.size());
    // Each value gives an entry, even one that is no map (id 0, no title), so m_games keeps the
    // order and length of the input.
    for (const QVariant &value : games) {
        const QVariantMap record = value.toMap();
        Game game;
        game.id = record.value(QStringLiteral("id")).toInt();
        const QVariant title = record.value(QStringLiteral("title"));
        game.title = title.isNull() ? QString() : title.toString();
        game.foldedTitle = game.title.toLower();
        game.record = record;
        m_games.append(game);
    }
    gamesReplaced();
}

void LibraryRowModel::setLibrary(const QJsonArray &library)
{
    m_games.clear();
    m_games.reserve(library.size());
    for (const QJsonValue &value : library) {
        Game game;
        game.json = value.toObject();
        game.fromJson = true;
        // QJsonValue::toInt gives 0 for a missing id and also for one sent as a string.
        game.id = game.json.value(QStringLiteral("id")).toInt();
        // A title that is no string (or none) counts as none, as in a map.
        const QJsonValue title = game.json.value(QStringLiteral("title"));
        game.title =
            title.isNull() || title.isUndefined() ? QString() : title.toVariant().toString();
        game.foldedTitle = game.title.toLower();
        m_games.append(game);
    }
    gamesReplaced();
}

void LibraryRowModel::gamesReplaced()
{
    Q_EMIT gamesChanged();
    // Needs the full reset, because the rows' indexes into m_games now stand for other records.
    recompute(true);
}

void LibraryRowModel::setLibrarySource(QObject *source)
{
    if (source == m_librarySource)
        return;
    // Without this the former source could still replace the games. The QPointer is null if that
    // source was destroyed, and its connections went with it.
    if (m_librarySource)
        disconnect(m_librarySource, nullptr, this, nullptr);
    m_librarySource = source;
    // The source is a plain QObject, so signal and slot are matched by their text at run time, and
    // the argument type must stay spelled as in setLibrary's declaration. A null source leaves the
    // present games in place.
    if (source)
        connect(source, SIGNAL(libraryLoaded(QJsonArray)), this, SLOT(setLibrary(QJsonArray)));
    Q_EMIT librarySourceChanged();
}

void LibraryRowModel::setCategories(const QVariantList &categories)
{
    m_categoryList = categories;
    // Cleared together with m_categoriesOfGame, which holds positions in this list.
    m_categories.clear();
    m_categoriesOfGame.clear();
    for (const QVariant &value : categories) {
        const QVariantMap map = value.toMap();
        const int index = int(m_categories.size());
        m_categories.append({map.value(QStringLiteral("id")).toInt(),
                             map.value(QStringLiteral("name")).toString()});
        for (const QVariant &id : map.value(QStringLiteral("gameIds")).toList()) {
            QList<int> &of = m_categoriesOfGame[id.toInt()];
            // An id given twice in one category counts once. Game 7 in the categories at positions
            // 0 and 2 gets [0, 2] and so a row in both groups.
            if (!of.contains(index))
                of.append(index);
        }
    }
    Q_EMIT categoriesChanged();
    // No reset is needed: m_games is untouched, so old and new rows can be compared by index.
    recompute(false);
}

void LibraryRowModel::setFilter(const QString &filter)
{
    // Compared as typed. A change of case or outer spaces alone still recomputes, but finds the
    // same rows.
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    recompute(false);
}

void LibraryRowModel::setCollapsed(const QVariantMap &collapsed)
{
    m_collapsed = collapsed;
    Q_EMIT collapsedChanged();
    recompute(false);
}

void LibraryRowModel::setInstallSource(QObject *source)
{
    if (source == m_installSource)
        return;
    m_installSource = source;
    // indexOfMethod takes the normalized signature and gives -1 where there is no such method.
    // learnInstalled relies on these flags to choose its question.
    m_installSourceAnswersMany =
        source && source->metaObject()->indexOfMethod("installedAmong(QList<int>)") >= 0;
    m_installSourceAnswersStates =
        source && source->metaObject()->indexOfMethod("installStatesAmong(QList<int>)") >= 0;
    // Also drops the false that isInstalled stored for each game asked about while there was no
    // source.
    m_installed.clear();
    m_states.clear();
    Q_EMIT installSourceChanged();
    recompute(false, true);
}

void LibraryRowModel::setLocalRevision(int revision)
{
    if (revision == m_localRevision)
        return;
    m_localRevision = revision;
    // Both caches go together: isInstalled adds states but never removes one, so an "uninstalling"
    // left in m_states would outlive its revision.
    m_installed.clear();
    m_states.clear();
    Q_EMIT localRevisionChanged();
    recompute(false, true);
}

void LibraryRowModel::setInstalledTitle(const QString &title)
{
    if (title == m_installedTitle)
        return;
    m_installedTitle = title;
    Q_EMIT titlesChanged();
    recompute(false);
}

void LibraryRowModel::setInstallableTitle(const QString &title)
{
    if (title == m_installableTitle)
        return;
    m_installableTitle = title;
    Q_EMIT titlesChanged();
    recompute(false);
}

namespace {

// The install states that count as installed (the INSTALLED group).
bool isInstalledState(const QString &state)
{
    // "uninstalling" gives false here; recompute tests for it separately when it fills the
    // installed group.
    return state == QLatin1String("installed") || state == QLatin1String("updateUnfinished");
}

} // namespace

void LibraryRowModel::learnInstalled(const QList<int> &gameIds) const
{
    if (!m_installSource || !(m_installSourceAnswersMany || m_installSourceAnswersStates))
        return;
    QList<int> unknown;
    for (int gameId : gameIds) {
        if (!m_installed.contains(gameId))
            unknown.append(gameId);
    }
    // A single unknown game is left to isInstalled, which asks localInstall about it.
    if (unknown.size() < 2)
        return;
    if (m_installSourceAnswersStates) {
        QVariantMap states;
        // A failed call stores nothing, so isInstalled later asks about each game by itself.
        if (!QMetaObject::invokeMethod(m_installSource, "installStatesAmong",
                                       Q_RETURN_ARG(QVariantMap, states),
                                       Q_ARG(QList<int>, unknown)))
            return;
        for (int gameId : std::as_const(unknown)) {
            // The map is keyed by the id as text, such as "42". An id missing from it gives an
            // empty state, cached as not installed and without an entry in m_states.
            const QString state = states.value(QString::number(gameId)).toString();
            m_installed.insert(gameId, isInstalledState(state));
            if (!state.isEmpty())
                m_states.insert(gameId, state);
        }
        return;
    }
    QList<int> installed;
    if (!QMetaObject::invokeMethod(m_installSource, "installedAmong",
                                   Q_RETURN_ARG(QList<int>, installed), Q_ARG(QList<int>, unknown)))
        return;
    // The answer names only the installed games, so all that were asked about start as false;
    // otherwise the rest would stay unknown and be asked about again.
    for (int gameId : std::as_const(unknown))
        m_installed.insert(gameId, false);
    for (int gameId : std::as_const(installed)) {
        m_installed.insert(gameId, true);
        m_states.insert(gameId, QStringLiteral("installed"));
    }
}

bool LibraryRowModel::isInstalled(int gameId) const
{
    const auto known = m_installed.constFind(gameId);
    if (known != m_installed.cend())
        return *known;
    QVariantMap state;
    if (m_installSource)
        QMetaObject::invokeMethod(m_installSource, "localInstall", Q_RETURN_ARG(QVariantMap, state),
                                  Q_ARG(int, gameId));
    const bool installed = state.value(QStringLiteral("installed")).toBool();
    // With no source, or after a failed call, the map is empty and false is remembered until the
    // source or the revision changes.
    m_installed.insert(gameId, installed);
    QString name = state.value(QStringLiteral("state")).toString();
    // A source that answers only the flag still gives its installed games a state name.
    if (name.isEmpty() && installed)
        name = QStringLiteral("installed");
    if (!name.isEmpty())
        m_states.insert(gameId, name);
    return installed;
}

QString LibraryRowModel::installState(int gameId) const
{
    isInstalled(gameId); // learns the state of a game not known yet
    return m_states.value(gameId);
}

// Goes by each group's own games and not by the rows, so a collapsed group lists its games too.
QVariantList LibraryRowModel::groups() const
{
    QVariantList out;
    out.reserve(m_groups.size());
    for (const Group &group : m_groups) {
        QVariantList games;
        games.reserve(group.games.size());
        for (int index : group.games)
            games.append(m_games.at(index).recordMap());
        out.append(QVariantMap{{QStringLiteral("key"), group.key},
                               {QStringLiteral("categoryId"), group.categoryId},
                               {QStringLiteral("name"), group.name},
                               {QStringLiteral("title"), group.title},
                               {QStringLiteral("games"), games}});
    }
    return out;
}

void LibraryRowModel::recompute(bool reset, bool installChanged)
{
    if (!m_complete)
        return;

    // Games in library order, each into every category that holds it or
    // else into one of the two fixed groups.
    const QString key = searchKey(m_filter);
    // A filter of blanks alone gives an empty key and is no search, so empty categories stay
    // visible.
    const bool searching = !key.isEmpty();
    QList<QList<int>> members(m_categories.size());
    QList<int> installed;
    QList<int> installable;
    QList<int> shown;
    QList<int> shownIds;
    shown.reserve(m_games.size());
    shownIds.reserve(m_games.size());
    for (int i = 0; i < m_games.size(); ++i) {
        const Game &game = m_games.at(i);
        if (searching && !game.foldedTitle.contains(key))
            continue;
        shown.append(i);
        shownIds.append(game.id);
    }
    m_matches->setGames(m_games, shown, reset);
    // The fixed groups need the state of their games now, the rows of the
    // categories as they come into view: all in one question.
    learnInstalled(shownIds);
    for (int i : std::as_const(shown)) {
        const Game &game = m_games.at(i);
        const auto of = m_categoriesOfGame.constFind(game.id);
        // In the else branch the order of the two tests matters: isInstalled may first have to put
        // the game's state into m_states, where the second test reads it.
        if (of != m_categoriesOfGame.cend()) {
            for (int category : *of)
                members[category].append(i);
        } else {
            // A game being uninstalled is listed as installable only once
            // it is gone.
            const bool listedInstalled =
                isInstalled(game.id) || m_states.value(game.id) == QLatin1String("uninstalling");
            (listedInstalled ? installed : installable).append(i);
        }
    }

    QList<Group> groups;
    for (int c = 0; c < m_categories.size(); ++c) {
        if (members.at(c).isEmpty() && searching)
            continue;
        const Category &category = m_categories.at(c);
        // A category "Racing" with id 12 and three matching games gets the key "cat-12" and the
        // title "RACING (3)". The key rests on the id, so the collapsed state and the kept rows
        // survive a new name or position.
        groups.append({QStringLiteral("cat-") + QString::number(category.id), category.id,
                       category.name,
                       category.name.toUpper() + QStringLiteral(" (") +
                           QString::number(members.at(c).size()) + QLatin1Char(')'),
                       members.at(c)});
    }
    // Unlike a category, a fixed group without games is left out even when there is no search.
    if (!installed.isEmpty())
        groups.append({QStringLiteral("installed"), 0, QString(),
                       m_installedTitle.arg(installed.size()), installed});
    if (!installable.isEmpty())
        groups.append({QStringLiteral("installable"), 0, QString(),
                       m_installableTitle.arg(installable.size()), installable});

    qsizetype rowTotal = 0;
    for (Group &group : groups) {
        group.expanded = !m_collapsed.value(group.key).toBool();
        // A header plus the games of an open group: three games take 4 rows open and 1 collapsed.
        rowTotal += 1 + (group.expanded ? group.games.size() : 0);
    }
    QList<Row> rows;
    rows.reserve(rowTotal);
    for (int g = 0; g < groups.size(); ++g) {
        const Group &group = groups.at(g);
        rows.append({g, -1});
        if (!group.expanded)
            continue;
        for (int index : group.games)
            rows.append({g, index});
    }

    // With either list empty there are no common rows to keep, so a reset does the whole change.
    if (reset || m_rows.isEmpty() || rows.isEmpty()) {
        beginResetModel();
        m_groups = groups;
        m_rows = rows;
        endResetModel();
        Q_EMIT rowsChanged();
        return;
    }

    // The rows that stay at both ends keep their delegates; the middle is
    // replaced.
    const QList<Group> former = std::exchange(m_groups, groups);
    // Groups are compared by key because their positions shift: when a search hides the category
    // at 0, "installed" moves from 1 to 0 and its rows still count as the same.
    auto sameRow = [&](const Row &before, const Row &after) {
        return before.game == after.game &&
               former.at(before.group).key == m_groups.at(after.group).key;
    };
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && sameRow(m_rows.at(head), rows.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           sameRow(m_rows.at(oldCount - 1 - tail), rows.at(newCount - 1 - tail)))
        ++tail;
    // Kept headers whose count, name or open state changed, by their new
    // row; the kept rows name their group in the new list from here on.
    QList<qsizetype> restyled;
    // Takes a kept row by its old and its new position. The group index is renewed before any row
    // is removed, since a view may call data during the removal and m_groups is already the new
    // list.
    auto keep = [&](qsizetype oldRow, qsizetype newRow) {
        const Row &before = m_rows.at(oldRow);
        const Row &after = rows.at(newRow);
        if (after.game < 0 && !former.at(before.group).sameLook(m_groups.at(after.group)))
            restyled.append(newRow);
        m_rows[oldRow].group = after.group;
    };
    for (qsizetype i = 0; i < head; ++i)
        keep(i, i);
    for (qsizetype i = 0; i < tail; ++i)
        keep(oldCount - 1 - i, newCount - 1 - i);
    // Say installed holds game 0 and installable games 1 and 2, and game 1 gets installed. Of five
    // rows the first two and the last stay (head 2, tail 1), so rows 2 and 3 are removed and two
    // are inserted there: game 1 and the installable header. The installed header stays, but its
    // count goes from 1 to 2, so row 0 is restyled.
    if (oldCount - head - tail > 0) {
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        m_rows.remove(head, oldCount - head - tail);
        endRemoveRows();
    }
    if (newCount - head - tail > 0) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        // Makes room with default rows, which the copy overwrites before endInsertRows announces
        // them.
        m_rows.insert(head, newCount - head - tail, Row());
        std::copy(rows.cbegin() + head, rows.cbegin() + (newCount - tail), m_rows.begin() + head);
        endInsertRows();
    }
    // Sent only now, because restyled holds positions in the new list, which are right only after
    // the removal and the insertion.
    for (qsizetype i : std::as_const(restyled)) {
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed, {TitleRole, ExpandedRole, NameRole, CategoryIdRole});
    }
    // Covers each row, as a state can change without moving its game, for example from "installed"
    // to "updateUnfinished". Neither list is empty here, so newCount - 1 is a valid row.
    if (installChanged)
        Q_EMIT dataChanged(index(0), index(int(newCount - 1)), {InstalledRole, InstallStateRole});
    Q_EMIT rowsChanged();
}
