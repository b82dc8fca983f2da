/*
 * Turns the friendship records of a reply into Friend objects and serves them to views as roles.
 * setFriends rebuilds all rows inside a model reset, with readFriendship translating each record,
 * and data() reads the values back from the row's object. forgetPresence is the one change made in
 * place, so it reports the touched roles itself through dataChanged. Pointers handed out by get()
 * die with the next setFriends or clear.
 */
#include "services/FriendListModel.h"

#include "platform/PeerText.h"
#include "services/Friend.h"
#include "services/ShownText.h"

#include <QVariant>

FriendListModel::FriendListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

FriendListModel::~FriendListModel()
{
    deleteRows();
}

int FriendListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FriendListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Friend *f = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return f->id();
    case UserIdRole:
        return f->userId();
    case UsernameRole:
        return f->username();
    case FriendIdRole:
        return f->friendId();
    case StatusRole:
        return f->status();
    case AvatarUrlRole:
        return f->avatarUrl();
    case CurrentGameIdRole:
        return f->currentGameId();
    case CurrentGameNameRole:
        return f->currentGameName();
    case FriendshipStatusRole:
        return f->friendshipStatus();
    case MutedRole:
        return f->muted();
    default:
        return {};
    }
}

QHash<int, QByteArray> FriendListModel::roleNames() const
{
    // A new role needs an entry here and a case in data(), or views can't reach it by name.
    return {
        {IdRole, "id"},
        {UserIdRole, "userId"},
        {UsernameRole, "username"},
        {FriendIdRole, "friendId"},
        {StatusRole, "status"},
        {AvatarUrlRole, "avatarUrl"},
        {CurrentGameIdRole, "currentGameId"},
        {CurrentGameNameRole, "currentGameName"},
        {FriendshipStatusRole, "friendshipStatus"},
        {MutedRole, "muted"},
    };
}

void FriendListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    deleteRows();
    endResetModel();
    Q_EMIT countChanged();
}

Friend *FriendListModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows.at(row);
}

void FriendListModel::setFriends(const QJsonArray &friendships)
{
    beginResetModel();
    deleteRows();
    for (const QJsonValue &value : friendships) {
        // The parent also keeps the object in C++ ownership when get() hands it to QML, whose
        // garbage collector would otherwise be free to delete it.
        auto *entry = new Friend(this);
        readFriendship(value.toObject(), *entry);
        m_rows.append(entry);
    }
    endResetModel();
    // Announced after every reset, so counts bound to it re-read even when
    // the number of rows stayed the same.
    Q_EMIT countChanged();
}

void FriendListModel::forgetPresence()
{
    if (m_rows.isEmpty())
        return;
    for (Friend *f : std::as_const(m_rows)) {
        // The setters emit changed() on the row objects only; views that read roles learn of it
        // from the dataChanged below.
        f->setStatus(QStringLiteral("unknown"));
        f->setCurrentGameId(0);
        f->setCurrentGameName(QString());
    }
    Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                       {StatusRole, CurrentGameIdRole, CurrentGameNameRole});
}

void FriendListModel::readFriendship(const QJsonObject &record, Friend &entry)
{
    entry.setId(record.value("id").toInt());
    entry.setUserId(userIdOf(record));
    // Names and the game's title are other players' text.
    entry.setUsername(ShownText::name(record.value("username").toString()));
    entry.setFriendId(PeerText::line(record.value("user_friend_id").toString()));
    // "offline" stands in only when the field is missing or not a string.
    entry.setStatus(record.value("user_status").toString(QStringLiteral("offline")));
    entry.setAvatarUrl(record.value("avatar_url").toString());
    entry.setCurrentGameId(record.value("current_game_id").toInt());
    entry.setCurrentGameName(PeerText::line(record.value("current_game").toString()));
    // Through QVariant, true, 1 and "1" all count as muted; a missing value converts to 0 and does
    // not.
    entry.setMuted(record.value("muted").toVariant().toInt() != 0);

    const QString status = record.value("status").toString();
    const QString direction = record.value("direction").toString();
    // Only a pending record with a known direction is stored by its direction: pending and
    // incoming gives "incoming", while accepted and incoming stays "accepted".
    if (status == QLatin1String("pending") &&
        (direction == QLatin1String("incoming") || direction == QLatin1String("outgoing")))
        entry.setFriendshipStatus(direction);
    else
        entry.setFriendshipStatus(status);
}

int FriendListModel::userIdOf(const QJsonObject &record)
{
    // The first non-zero field wins: with other_user_id missing, friend_user_id 12 and user_id 5,
    // the result is 12. It is 0 when none of the three holds a number.
    int userId = record.value("other_user_id").toInt();
    if (userId == 0)
        userId = record.value("friend_user_id").toInt();
    if (userId == 0)
        userId = record.value("user_id").toInt();
    return userId;
}

void FriendListModel::deleteRows()
{
    // Sends no model signals, so callers with views attached wrap it in a reset. Deleting a row
    // also takes it off the model's QObject children, so it is not deleted twice.
    qDeleteAll(m_rows);
    m_rows.clear();
}
