#pragma once

#include <QObject>

class QuitRequestListener;
class TerminationSignalListener;

// Lets the launcher's installer, and the desktop session or terminal through
// SIGTERM and SIGINT, end a running launcher as its own Quit does: the first
// request leaves the event loop with exit code 0, so the normal shutdown
// runs; repeated requests are swallowed.
class QuitOnRequest : public QObject {
    Q_OBJECT
public:
    explicit QuitOnRequest(QObject *parent = nullptr);
    ~QuitOnRequest() override;

    // Starts listening for requests; false (and a warning) when the socket
    // cannot be served.
    bool listen();
    // Turns SIGTERM and SIGINT into quit requests; false when they keep their
    // default action.
    bool listenForTerminationSignals();

    // Returns true when the request was consumed (always, once listening).
    bool handleQuitRequest();
    void handleTerminationSignal(int signalNumber);
    bool quitRequested() const { return m_quitRequested; }

private:
    void quit();

    QuitRequestListener *m_listener = nullptr;
    TerminationSignalListener *m_signals = nullptr;
    bool m_quitRequested = false;
};
