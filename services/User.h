/*
 * Holds one user's values in private members and publishes each as a property, so QML bindings and
 * C++ code reach the same data. The properties share one notify signal, so a receiver learns that
 * something changed but not what, and must read again the values it needs.
 */
#pragma once

#include <QObject>
#include <QString>

// One user as named properties. The services hand users to the views as maps;
// this type exists for code that wants an object instead.
class User : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString friendId READ friendId WRITE setFriendId NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY changed)
    Q_PROPERTY(int currentGameId READ currentGameId WRITE setCurrentGameId NOTIFY changed)

public:
    // Invokable, so that a user can also be created through its meta-object with
    // QMetaObject::newInstance().
    Q_INVOKABLE explicit User(QObject *parent = nullptr);
    ~User() override;

    int id() const { return m_id; }
    QString username() const { return m_username; }
    QString email() const { return m_email; }
    QString friendId() const { return m_friendId; }
    QString status() const { return m_status; }
    QString avatarUrl() const { return m_avatarUrl; }
    int currentGameId() const { return m_currentGameId; }

    void setId(int value);
    void setUsername(const QString &value);
    void setEmail(const QString &value);
    void setFriendId(const QString &value);
    void setStatus(const QString &value);
    void setAvatarUrl(const QString &value);
    void setCurrentGameId(int value);

Q_SIGNALS:
    // Carries no value: bindings to any of the properties are evaluated again when it fires.
    void changed();

private:
    int m_id = 0;
    QString m_username;
    QString m_email;
    QString m_friendId;
    // A new user reads as offline, not as an empty status, until a status is set.
    QString m_status = QStringLiteral("offline");
    QString m_avatarUrl;
    int m_currentGameId = 0;
};
