#pragma once

#include "platform/DesktopNotifications.h"

#include <QList>
#include <QPointer>

// Stands in for the desktop's notification service while it lives: every
// notice the launcher shows is recorded, and click() answers as the desktop
// does when the user clicks one.
class RecordingNotifications {
public:
    RecordingNotifications()
    {
        setDesktopNotificationsFactory([this](const DesktopNotifications::Sender &sender) {
            senders.append(sender);
            auto notifications = std::make_unique<Recorder>(*this);
            m_live.append(notifications.get());
            return std::unique_ptr<DesktopNotifications>(std::move(notifications));
        });
    }
    ~RecordingNotifications() { setDesktopNotificationsFactory({}); }
    RecordingNotifications(const RecordingNotifications &) = delete;
    RecordingNotifications &operator=(const RecordingNotifications &) = delete;

    // The user clicks the notice shown with this tag.
    void click(int tag)
    {
        for (const QPointer<DesktopNotifications> &notifications : std::as_const(m_live)) {
            if (notifications)
                Q_EMIT notifications->activated(tag);
        }
    }

    QList<DesktopNotice> shown;
    QList<DesktopNotifications::Sender> senders;

private:
    class Recorder : public DesktopNotifications {
    public:
        explicit Recorder(RecordingNotifications &owner)
            : m_owner(owner)
        {
        }
        void show(const DesktopNotice &notice) override { m_owner.shown.append(notice); }

    private:
        RecordingNotifications &m_owner;
    };

    QList<QPointer<DesktopNotifications>> m_live;
};
