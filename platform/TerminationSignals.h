#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the polite requests to end (SIGTERM, which logging out of the desktop
// sends, and SIGINT from a terminal's Ctrl+C) into a signal on the GUI
// thread, so the launcher can end as its own Quit does instead of being cut
// off. The handler only writes the signal number into a pipe; everything
// else happens in the event loop. One listener per process.
class TerminationSignalListener : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignalListener(QObject *parent = nullptr);
    // Gives both signals back their default action.
    ~TerminationSignalListener() override;

    // Installs the handler; false when the pipe cannot be made (the signals
    // then keep their default action).
    bool listen();

    // "SIGTERM", "SIGINT", or the number for any other signal.
    static QString signalName(int signalNumber);

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
