#include "core/QuitOnRequest.h"

#include "core/Log.h"
#include "platform/QuitRequestChannel.h"

#include <QCoreApplication>

QuitOnRequest::QuitOnRequest(QObject *parent)
    : QObject(parent)
{
}

QuitOnRequest::~QuitOnRequest() = default;

bool QuitOnRequest::listen()
{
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

bool QuitOnRequest::handleQuitRequest()
{
    if (m_quitRequested)
        return true;
    m_quitRequested = true;
    logInfo(QStringLiteral("Setup asked the launcher to quit"));
    // Queued, so the exit never runs inside the socket notification.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return true;
}
