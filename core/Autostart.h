#pragma once

#include <QObject>
#include <QString>

// Starts the launcher with the desktop session ("--autostart", so main may
// keep the window in the tray), reports whether the session's startup
// settings switched that off, and repairs an entry left behind by an earlier
// installation in another folder. Nothing is cached: every read goes to the
// autostart entry itself.
class Autostart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool blockedByWindows READ blockedByWindows NOTIFY changed)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    explicit Autostart(QObject *parent = nullptr);

    bool enabled() const;
    // Writes or removes the entry even when the state does not change.
    void setEnabled(bool on);
    // The entry exists but the startup settings switched it off.
    bool blockedByWindows() const;
    bool supported() const { return true; }

    // Lets bound views read the entry again.
    Q_INVOKABLE void refresh();

    // Run once at start: an entry whose program no longer exists is pointed
    // at this program. An entry of another existing installation stays.
    void repairStaleEntry();

    // The quoted path of the running program and "--autostart".
    static QString commandLine();

Q_SIGNALS:
    void changed();

private:
    QString runEntry() const;
    bool writeRunEntry(const QString &command) const;
};
