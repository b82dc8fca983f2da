#pragma once

#include <QObject>
#include <QString>

// The signed-in user's display name: its change, and whether the server
// allows one now.
class AccountName : public QObject {
    Q_OBJECT

public:
    explicit AccountName(QObject *parent = nullptr);

    void update(const QString &nickname);
    void checkChange();

Q_SIGNALS:
    void updated(const QString &nickname);
    void updateFailed(const QString &error);
    void changeState(bool known, bool available, int hoursRemaining);
};
