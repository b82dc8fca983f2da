#pragma once

#include <QObject>
#include <QString>

// Creating an account, and the availability check of a friend ID while the
// user types it. Only the latest check is answered, so an answer about older
// text never arrives after the answer about the newer one.
class Registration : public QObject {
    Q_OBJECT

public:
    explicit Registration(QObject *parent = nullptr);

    void registerUser(const QString &email, const QString &username, const QString &password,
                      const QString &friendTag, int friendNumber, bool acceptLegal);
    void checkFriendId(const QString &friendTag, int friendNumber);

Q_SIGNALS:
    void registered();
    void failed(const QString &error);
    void friendIdChecked(const QString &friendId, bool available, const QString &reason);

private:
    int m_friendIdCheck = 0;
};
