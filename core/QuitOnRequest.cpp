/*
 * Turns a quit request from the request socket, or from SIGTERM and SIGINT, into one orderly exit
 * of the event loop. Both handlers end in quit(), which sets the flag they share and queues the
 * exit. Whichever source comes first wins; a later request finds the flag set and neither logs nor
 * queues again.
 */
#include "core/QuitOnRequest.h"

#include "core/Log.h"
#include "platform/QuitRequestChannel.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

QuitOnRequest::QuitOnRequest(QObject *parent)
    : QObject(parent)
{
}

QuitOnRequest::~QuitOnRequest() = default;

bool QuitOnRequest::listen()
{
    // Created and connected once, so a call after a failed attempt retries listen() without a
    // second connection that would run the handler twice.
    if (!m_listener) {
        m_listener = new QuitRequestListener(this);
        connect(m_listener, &QuitRequestListener::quitRequested, this,
                &QuitOnRequest::handleQuitRequest);
    }
    if (m_listener->listen())
        return true;
    logWarning(QStringLiteral("Quit request socket not available: ") + m_listener->errorString());
    return false;
}

bool QuitOnRequest::listenForTerminationSignals()
{
    if (!m_signals) {
        m_signals = new TerminationSignalListener(this);
        connect(m_signals, &TerminationSignalListener::terminationRequested, this,
                &QuitOnRequest::handleTerminationSignal);
    }
    if (m_signals->listen())
        return true;
    logWarning(QStringLiteral("SIGTERM and SIGINT end the launcher at once: no signal pipe"));
    return false;
}

bool QuitOnRequest::handleQuitRequest()
{
    if (m_quitRequested)
        return true;
    logInfo(QStringLiteral("Setup asked the launcher to quit"));
    quit();
    return true;
}

void QuitOnRequest::handleTerminationSignal(int signalNumber)
{
    if (m_quitRequested)
        return;
    logInfo(TerminationSignalListener::signalName(signalNumber) +
            QStringLiteral(" received - quitting"));
    quit();
}

void QuitOnRequest::quit()
{
    // Set before the exit is queued, so a request arriving while that event still waits is
    // swallowed.
    m_quitRequested = true;
    // Queued, so the exit never runs inside the socket notification.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
