#pragma once

#include "services/LibraryGame.h"

#include <QAbstractListModel>
#include <QList>

// The games a library search keeps, in library order: the tiles of the
// library's home page. A new list keeps the games that stay at both ends
// and replaces only the middle, so a keystroke builds tiles only for the
// games that came into view.
class LibraryGameListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        GameIdRole = Qt::UserRole + 1,
        TitleRole, // as given; empty when the record has none
        GameRole,  // the LibraryGameRecord
    };

    explicit LibraryGameListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The id of the game in that row; 0 outside the list.
    Q_INVOKABLE int gameIdAt(int row) const;

    // `shown` indexes into `games`; `reset` for new game records.
    void setGames(const QList<LibraryGame> &games, const QList<int> &shown, bool reset);

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryGame> m_games;
    QList<int> m_shown;
};
