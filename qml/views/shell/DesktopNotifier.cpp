/*
 * Passes notices to a notification object that the first notify creates and later calls reuse. Its
 * activated signal is sent on as clicked, while unavailable only leaves a warning in the log. The
 * two notice helpers clean a text through PeerText; notify does not call them itself.
 */
#include "DesktopNotifier.h"

#include "core/Log.h"
#include "platform/DesktopNotifications.h"
#include "platform/PeerText.h"

#include <QCoreApplication>

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

// Defined here because the header only forward-declares DesktopNotifications, and the unique_ptr
// needs the complete type to delete it.
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString &title, const QString &message, int timeoutMs, int tag)
{
    if (!m_notifications) {
        // The names the window and the tray menu use.
        m_notifications = createDesktopNotifications(
            {QCoreApplication::translate("Main", "Rovuvur Ozideduz"),
             QCoreApplication::translate("Main", "Open Rovuvur Ozideduz")});
        connect(m_notifications.get(), &DesktopNotifications::activated, this,
                &DesktopNotifier::clicked);
        connect(m_notifications.get(), &DesktopNotifications::unavailable, this,
                [](const QString &reason) {
                    logWarning(
                        QStringLiteral("Notifications: the desktop shows none (%1)").arg(reason));
                });
    }
    // Cleaned by the caller for either way out, and by the desktop's own layer.
    m_notifications->show({title, message, timeoutMs, tag});
}

QString DesktopNotifier::noticeTitle(const QString &title) const
{
    return PeerText::line(title);
}

QString DesktopNotifier::noticeText(const QString &text) const
{
    return PeerText::text(text);
}
