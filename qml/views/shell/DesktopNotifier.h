#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class DesktopNotifications;

// The main window's way to the desktop's notifications where there is no
// tray to show its messages: the same texts, and a click that comes back
// with the notice's tag. The desktop's service is reached only with the
// first notice, never while the window starts.
class DesktopNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // `tag` (a chat partner's user id, 0 for none) comes back with clicked().
    Q_INVOKABLE void notify(const QString &title, const QString &message, int timeoutMs,
                            int tag = 0);

    // A notice's title and text as every notice shows them, the tray's
    // too: they carry other players' names and titles (PeerText).
    Q_INVOKABLE QString noticeTitle(const QString &title) const;
    Q_INVOKABLE QString noticeText(const QString &text) const;

Q_SIGNALS:
    void clicked(int tag);

private:
    std::unique_ptr<DesktopNotifications> m_notifications;
};
