#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One notice for the user outside the launcher's windows. The texts go out
// cleaned as PeerText does it: the title one line, both bounded.
struct DesktopNotice {
    QString title;      // plain text
    QString text;       // plain text
    int timeoutMs = -1; // -1: as the desktop decides
    // Comes back with activated() when the user clicks the notice.
    int tag = 0;
};

// The desktop's notifications (toasts): they show while the launcher's
// window is hidden or in the background, also on a desktop without a tray.
// On Linux the freedesktop.org notification service on the session bus
// (org.freedesktop.Notifications). Nothing here waits for the service: a
// notice goes out asynchronously, and a desktop without the service drops
// it after saying so through unavailable().
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // How the launcher names itself in its notices, and the label of the
    // click on one (many desktops show none).
    struct Sender {
        QString appName;
        QString openLabel;
    };

    using QObject::QObject;
    ~DesktopNotifications() override = default;

    virtual void show(const DesktopNotice &notice) = 0;

Q_SIGNALS:
    // The user clicked the notice shown with this tag.
    void activated(int tag);
    // The desktop has no notification service, or it refused a notice; the
    // reason is for the log.
    void unavailable(const QString &reason);
};

// The desktop's notification service, or what tests put in its place.
std::unique_ptr<DesktopNotifications>
createDesktopNotifications(const DesktopNotifications::Sender &sender);

// The notification service on the bus at `busAddress` instead of the
// session's (tests run a bus of their own).
std::unique_ptr<DesktopNotifications>
createDesktopNotificationsOnBus(const DesktopNotifications::Sender &sender,
                                const QString &busAddress);

using DesktopNotificationsFactory = std::function<std::unique_ptr<DesktopNotifications>(
    const DesktopNotifications::Sender &sender)>;
// Replaces what createDesktopNotifications makes; an empty factory restores
// the desktop's service.
void setDesktopNotificationsFactory(DesktopNotificationsFactory factory);
