#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QWindow;

// "RerideDudaRuvedidi-" + 16 hex digits of SHA-256(home path "#" session).
QString singleInstanceKey();

struct HandOverTiming {
    int attempts = 15;
    int connectWaitMs = 300;
    int pauseMs = 200;
    int writeWaitMs = 1000;
    int answerWaitMs = 2000;
};

// Start-up decision. Returns true when this process is the first instance.
// Otherwise it asks the first instance to show its window (unless started by
// autostart) and returns false; main then ends with 0.
bool claimSingleInstance(const QString &key, bool autostart, const HandOverTiming &timing = {});

// The first instance's end of the hand-over: any data on a connection is a
// show request, answered with "ok\n".
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    using WindowList = std::function<QList<QWindow *>()>;

    SingleInstanceServer(const QString &key, WindowList windows, QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    bool isListening() const;

private:
    void onNewConnection();
    void showWindows(QLocalSocket *client);

    QLocalServer *m_server;
    WindowList m_windows;
};
