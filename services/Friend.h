/*
 * Holds one player's entry as a plain set of Qt properties that share a single change signal. The
 * values arrive through the setters, in practice from FriendListModel::readFriendship, and are
 * read back through the getters by the model's data() or by property bindings. A new object starts
 * with the defaults below until a record is read into it.
 */
#pragma once

#include <QObject>
#include <QString>

// One entry of a friends list (a friend, a request or a blocked user).
// FriendListModel owns one per row and exposes its values as roles.
class Friend : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY changed)
    Q_PROPERTY(int userId READ userId WRITE setUserId NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString friendId READ friendId WRITE setFriendId NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY changed)
    Q_PROPERTY(int currentGameId READ currentGameId WRITE setCurrentGameId NOTIFY changed)
    Q_PROPERTY(QString currentGameName READ currentGameName WRITE setCurrentGameName NOTIFY changed)
    Q_PROPERTY(
        QString friendshipStatus READ friendshipStatus WRITE setFriendshipStatus NOTIFY changed)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY changed)

public:
    // Q_INVOKABLE lets the constructor be called through the meta-object as well.
    Q_INVOKABLE explicit Friend(QObject *parent = nullptr);
    ~Friend() override;

    int id() const { return m_id; }
    int userId() const { return m_userId; }
    QString username() const { return m_username; }
    QString friendId() const { return m_friendId; }
    QString status() const { return m_status; }
    QString avatarUrl() const { return m_avatarUrl; }
    int currentGameId() const { return m_currentGameId; }
    QString currentGameName() const { return m_currentGameName; }
    QString friendshipStatus() const { return m_friendshipStatus; }
    bool muted() const { return m_muted; }

    void setId(int value);
    void setUserId(int value);
    void setUsername(const QString &value);
    void setFriendId(const QString &value);
    void setStatus(const QString &value);
    void setAvatarUrl(const QString &value);
    void setCurrentGameId(int value);
    void setCurrentGameName(const QString &value);
    void setFriendshipStatus(const QString &value);
    void setMuted(bool value);

Q_SIGNALS:
    // Shared by all properties, so one emission makes bindings on any of them read again.
    void changed();

private:
    // The friendship record's own id, not the player's; that one is m_userId.
    int m_id = 0;
    int m_userId = 0;
    QString m_username;
    QString m_friendId;
    QString m_status = QStringLiteral("offline");
    QString m_avatarUrl;
    // 0 stands for no game, which is also what a record without the field gives.
    int m_currentGameId = 0;
    QString m_currentGameName;
    // For an open request the model stores its direction here, "incoming" or "outgoing", in place
    // of "pending".
    QString m_friendshipStatus = QStringLiteral("pending");
    bool m_muted = false;
};
