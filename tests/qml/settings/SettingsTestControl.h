#pragma once

#include "platform/FileLock.h"
#include "tests/qml/DevServerTestControl.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class AuthArea;
class AutoUpdater;
class MessengerArea;
class QQmlEngine;
class RecordingProcessStart;

// The settings views' control, `settingsTest`: besides the common controls,
// the name-change rules of the server, the user's chat devices, the
// autostart folder, the repair program beside the launcher and a fresh
// launcher updater.
class SettingsTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    SettingsTestControl(DevServerFixture &fixture, RecordingProcessStart &starts,
                        QObject *parent = nullptr);

    // The engine whose `autoUpdater` freshUpdater() replaces.
    void setEngine(QQmlEngine *engine);

    // Also: the server's usual waiting period between name changes, its
    // name-change state answered at once, and no program started.
    void reset() override;

    Q_INVOKABLE void setNameChangeCooldownHours(int hours);
    Q_INVOKABLE void holdNameChangeState(bool on);
    Q_INVOKABLE int heldNameChangeStates() const;

    // The user may chat (age confirmed) and has the demo's three devices of
    // other computers.
    Q_INVOKABLE void giveDemoChatDevices(int userId);
    // How many chat devices an account may have; one more is refused with
    // "too_many_devices". reset() restores the server's usual limit.
    Q_INVOKABLE void setMaxChatDevices(int max);
    // The ids of the user's chat devices as the server holds them.
    Q_INVOKABLE QStringList chatDeviceIds(int userId) const;
    // Device ids of every removal the server was asked for, as it read them.
    Q_INVOKABLE QStringList chatDeviceRemovals() const;

    // The autostart entry as the session's startup settings see it.
    Q_INVOKABLE QString autostartEntryPath() const;
    Q_INVOKABLE QString autostartEntryText() const;
    Q_INVOKABLE bool writeAutostartEntry(const QString &text) const;
    Q_INVOKABLE void removeAutostartEntry() const;
    // A plain file where the autostart folder belongs: nothing can be written
    // into it, whatever the user's rights (the tests run as root in CI).
    Q_INVOKABLE bool blockAutostartFolder() const;
    Q_INVOKABLE void unblockAutostartFolder() const;

    // A folder with something in it where the configuration file belongs:
    // the file cannot be replaced, so every save of the settings fails.
    Q_INVOKABLE bool blockConfigFile() const;
    Q_INVOKABLE void unblockConfigFile() const;
    // The settings' lock held as the user's launcher in another session
    // holds it while its save takes long; released by the second call.
    Q_INVOKABLE bool holdConfigLock();
    Q_INVOKABLE void releaseConfigLock();

    // The repair program beside the launcher (here: beside the test runner).
    Q_INVOKABLE bool setRepairToolPresent(bool present) const;
    // An installation record that names the runner's folder: the launcher
    // then counts as an installed copy, the only kind the repair reinstalls.
    Q_INVOKABLE bool setInstalled(bool installed) const;
    // Programs started so far (recorded, never run), by file name.
    Q_INVOKABLE QStringList startedPrograms() const;

    // A new updater that has never checked, in place of `autoUpdater`.
    // Transfers of the previous one end with it.
    Q_INVOKABLE QObject *freshUpdater();

private:
    AuthArea *authArea() const;
    MessengerArea *messengerArea() const;

    RecordingProcessStart &m_starts;
    QPointer<QQmlEngine> m_engine;
    QPointer<AutoUpdater> m_updater;
    std::unique_ptr<FileLock> m_configLock;
};
