#pragma once

#include "services/Friend.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// The rows of one friends list (accepted friends, open requests or blocked
// players), filled from the friendship records of a friends-list reply. Rows
// change only by whole resets, so views simply rebind.
class FriendListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum FriendRoles {
        IdRole = Qt::UserRole + 1,
        UserIdRole,
        UsernameRole,
        FriendIdRole,
        StatusRole,
        AvatarUrlRole,
        CurrentGameIdRole,
        CurrentGameNameRole,
        FriendshipStatusRole,
        MutedRole,
    };
    Q_ENUM(FriendRoles)

    explicit FriendListModel(QObject *parent = nullptr);
    ~FriendListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }

    Q_INVOKABLE void clear();
    // The row's object, owned by the model until the next reset or clear.
    Q_INVOKABLE Friend *get(int row) const;

    // Replaces all rows by the friendship records of the array.
    void setFriends(const QJsonArray &friendships);
    // Every row's presence becomes "unknown", without a game: nothing keeps
    // it current any more. The rows stay; a reload brings presence back.
    void forgetPresence();

    // Fills a friend from one friendship record of the web API.
    static void readFriendship(const QJsonObject &record, Friend &friendEntry);
    // The other player's user id of such a record.
    static int userIdOf(const QJsonObject &record);

Q_SIGNALS:
    void countChanged();

private:
    void deleteRows();

    QList<Friend *> m_rows;
};
