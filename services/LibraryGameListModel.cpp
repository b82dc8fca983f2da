/*
 * Serves the kept games to a view as a flat list. setGames stores all games in m_games and, apart
 * from them, the indexes of the kept ones in m_shown. The readers go from a row through m_shown to
 * the game, so both lists have to change together.
 */
#include "LibraryGameListModel.h"

LibraryGameListModel::LibraryGameListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int LibraryGameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QHash<int, QByteArray> LibraryGameListModel::roleNames() const
{
    return {{GameIdRole, "gameId"}, {TitleRole, "title"}, {GameRole, "game"}};
}

int LibraryGameListModel::gameIdAt(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return 0;
    return m_games.at(m_shown.at(row)).id;
}

QVariant LibraryGameListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const LibraryGame &game = m_games.at(m_shown.at(index.row()));
    switch (role) {
    case GameIdRole:
        return game.id;
    case TitleRole:
        return game.title;
    case GameRole:
        return game.recordMap();
    default:
        return {};
    }
}

void LibraryGameListModel::setGames(const QList<LibraryGame> &games, const QList<int> &shown,
                                    bool reset)
{
    const qsizetype oldCount = m_shown.size();
    // After a reset an index may name another game, so comparing old and new indexes would prove
    // nothing.
    if (reset || oldCount == 0 || shown.isEmpty()) {
        beginResetModel();
        m_games = games;
        m_shown = shown;
        endResetModel();
    } else {
        // The same records: an index names the same game before and after.
        m_games = games;
        const qsizetype newCount = shown.size();
        qsizetype head = 0;
        while (head < oldCount && head < newCount && m_shown.at(head) == shown.at(head))
            ++head;
        qsizetype tail = 0;
        // The bounds leave out the head, so no row is counted at both ends.
        while (tail < oldCount - head && tail < newCount - head &&
               m_shown.at(oldCount - 1 - tail) == shown.at(newCount - 1 - tail))
            ++tail;
        // From [0, 1, 2, 3] to [0, 2, 3], head is 1 and tail is 2: 4 - 1 - 2 = 1 row goes (row 1)
        // and 3 - 1 - 2 = 0 come.
        if (oldCount - head - tail > 0) {
            beginRemoveRows({}, int(head), int(oldCount - tail - 1));
            m_shown.remove(head, oldCount - head - tail);
            endRemoveRows();
        }
        if (newCount - head - tail > 0) {
            beginInsertRows({}, int(head), int(newCount - tail - 1));
            m_shown.insert(head, newCount - head - tail, 0);
            std::copy(shown.cbegin() + head, shown.cbegin() + (newCount - tail),
                      m_shown.begin() + head);
            endInsertRows();
        }
    }
    if (m_shown.size() != oldCount)
        Q_EMIT countChanged();
}
