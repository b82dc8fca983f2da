#pragma once

#include <QObject>

class QuitRequestListener;

// Lets the launcher's installer end a running launcher: the first request
// leaves the event loop with exit code 0; repeated requests are swallowed.
class QuitOnRequest : public QObject {
    Q_OBJECT
public:
    explicit QuitOnRequest(QObject *parent = nullptr);
    ~QuitOnRequest() override;

    // Starts listening for requests; false (and a warning) when the socket
    // cannot be served.
    bool listen();

    // Returns true when the request was consumed (always, once listening).
    bool handleQuitRequest();
    bool quitRequested() const { return m_quitRequested; }

private:
    QuitRequestListener *m_listener = nullptr;
    bool m_quitRequested = false;
};
