#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The installer asks a running launcher to quit by connecting to a user-only
// local socket and writing "quit\n". This is its own socket: the hand-over
// socket treats any data as "show the window".
class QuitRequestListener : public QObject {
    Q_OBJECT
public:
    explicit QuitRequestListener(QObject *parent = nullptr);
    ~QuitRequestListener() override;

    // Listens on socketPath(); a stale socket left by a crashed launcher is
    // replaced, a live one (another session of the same user) is kept.
    bool listen();
    QString errorString() const { return m_error; }

    static QString socketPath();

Q_SIGNALS:
    void quitRequested();

private:
    void onNewConnection();

    QLocalServer *m_server = nullptr;
    QString m_error;
};

// Client side, used by the installer stand-in and by tests: sends "quit\n"
// and returns whether it was written to a listening launcher.
bool sendQuitRequest(int timeoutMs = 1000);
