/*
 * Puts the devserver, the user's files and the updater into the states the settings tests need,
 * and reports what the launcher did. Account and chat device calls go to the server's AuthArea and
 * MessengerArea; autostart, configuration and install calls work on real files at the paths the
 * launcher's own classes give. Blocking calls put an object of the wrong kind at a path, and their
 * counterparts remove it.
 */
#include "tests/qml/settings/SettingsTestControl.h"

#include "InstallRecordFile.h"
#include "RecordingProcessStart.h"

#include "core/Config.h"
#include "devserver/AuthArea.h"
#include "devserver/DevServer.h"
#include "devserver/MessengerArea.h"
#include "platform/AutostartEntry.h"
#include "platform/FileLock.h"
#include "updates/AutoUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSaveFile>

// The record of started programs is held by reference, so it must outlive the control.
SettingsTestControl::SettingsTestControl(DevServerFixture &fixture, RecordingProcessStart &starts,
                                         QObject *parent)
    : DevServerTestControl(fixture, parent)
    , m_starts(starts)
{
}

void SettingsTestControl::setEngine(QQmlEngine *engine)
{
    m_engine = engine;
}

AuthArea *SettingsTestControl::authArea() const
{
    return server().area<AuthArea>();
}

MessengerArea *SettingsTestControl::messengerArea() const
{
    return server().area<MessengerArea>();
}

// Adds to the common reset the server limits, held answers and recorded starts. The files, the
// configuration lock and the install record are not touched here; a test takes those back with the
// matching call.
void SettingsTestControl::reset()
{
    DevServerTestControl::reset();
    authArea()->setHoldProfileAnswers(false);
    authArea()->setNameChangeCooldownHours(AuthArea::kNameChangeCooldownHours);
    messengerArea()->setMaxDevices(MessengerArea::kMaxDevices);
    m_starts.starts.clear();
}

void SettingsTestControl::setNameChangeCooldownHours(int hours)
{
    authArea()->setNameChangeCooldownHours(hours);
}

void SettingsTestControl::holdNameChangeState(bool on)
{
    authArea()->setHoldProfileAnswers(on);
}

int SettingsTestControl::heldNameChangeStates() const
{
    return authArea()->heldProfileAnswers();
}

void SettingsTestControl::giveDemoChatDevices(int userId)
{
    messengerArea()->setAgeConfirmed(userId, true);
    messengerArea()->addDemoDevices(userId);
}

void SettingsTestControl::setMaxChatDevices(int max)
{
    messengerArea()->setMaxDevices(max);
}

QStringList SettingsTestControl::chatDeviceIds(int userId) const
{
    QStringList ids;
    for (const MessengerArea::Device &device : messengerArea()->devicesOf(userId))
        ids.append(device.deviceId);
    return ids;
}

QStringList SettingsTestControl::chatDeviceRemovals() const
{
    return messengerArea()->removalAttempts();
}

QString SettingsTestControl::autostartEntryPath() const
{
    return AutostartEntry::filePath();
}

// An entry that is missing or can't be opened reads as "", the same as an empty one.
QString SettingsTestControl::autostartEntryText() const
{
    QFile file(AutostartEntry::filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A file left by blockAutostartFolder() would keep the folder from being made, so it goes first.
// QSaveFile puts the new text in place only at commit(), and an empty text counts as success
// because 0 bytes written is accepted.
bool SettingsTestControl::writeAutostartEntry(const QString &text) const
{
    unblockAutostartFolder();
    QDir().mkpath(QFileInfo(AutostartEntry::filePath()).absolutePath());
    QSaveFile file(AutostartEntry::filePath());
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

void SettingsTestControl::removeAutostartEntry() const
{
    unblockAutostartFolder();
    QFile::remove(AutostartEntry::filePath());
}

// Replaces the folder, with everything in it, by a plain file of the same name, so no entry can be
// created below it. A second call just writes that file again.
bool SettingsTestControl::blockAutostartFolder() const
{
    const QString folder = QFileInfo(AutostartEntry::filePath()).absolutePath();
    QDir(folder).removeRecursively();
    QFile file(folder);
    return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
}

// Removes the path only when it is a file, so a real autostart folder and its entries stay, and
// callers need not know whether it was blocked.
void SettingsTestControl::unblockAutostartFolder() const
{
    const QString folder = QFileInfo(AutostartEntry::filePath()).absolutePath();
    if (QFileInfo(folder).isFile())
        QFile::remove(folder);
}

// The present configuration file is deleted, since no folder can be made where a file stands. The
// subfolder keeps the new folder from being empty, so it can't be replaced or removed like an
// empty one.
bool SettingsTestControl::blockConfigFile() const
{
    const QString path = Config::configFilePath();
    QFile::remove(path);
    return QDir().mkpath(path + QStringLiteral("/in-the-way"));
}

void SettingsTestControl::unblockConfigFile() const
{
    const QString path = Config::configFilePath();
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
}

bool SettingsTestControl::holdConfigLock()
{
    // The lock's folder may not exist yet in a new profile, so it is made before the lock is
    // opened.
    QDir().mkpath(QFileInfo(Config::configFilePath()).absolutePath());
    // Assigning drops a lock held by an earlier call before the new one is tried.
    m_configLock = std::make_unique<FileLock>(Config::lockPath(Config::configFilePath()));
    // After a save of this launcher's own that may still hold it.
    return m_configLock->lock(10000);
}

// Destroying the lock object is what lets go; without one this does nothing.
void SettingsTestControl::releaseConfigLock()
{
    m_configLock.reset();
}

bool SettingsTestControl::setRepairToolPresent(bool present) const
{
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/RerideDudaRuvedidiRepair");
    // Removing a file that isn't there fails, so the second check makes an already absent tool a
    // success.
    if (!present)
        return QFile::remove(path) || !QFileInfo::exists(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\nexit 0\n") > 0;
}

// The record names the test program's own folder as the installed one. Removal reports true
// without a check, and only writing can report failure.
bool SettingsTestControl::setInstalled(bool installed) const
{
    if (!installed) {
        TestInstallRecord::remove();
        return true;
    }
    return TestInstallRecord::write(QCoreApplication::applicationDirPath());
}

// File names without their folders, in the order of the starts since the last reset().
QStringList SettingsTestControl::startedPrograms() const
{
    QStringList names;
    for (const auto &start : m_starts.starts)
        names.append(QFileInfo(start.program).fileName());
    return names;
}

QObject *SettingsTestControl::freshUpdater()
{
    auto *updater = new AutoUpdater(this);
    // Handed to QML by a call: without this the engine would own it.
    QQmlEngine::setObjectOwnership(updater, QQmlEngine::CppOwnership);
    // An empty quit action keeps the updater from ending the test process.
    updater->setQuitAction([] {});
    updater->setDownloadIdleTimeout(60 * 1000);
    // The new updater takes over the name in QML before the old one is let go. Without an engine
    // it is only returned.
    if (m_engine)
        m_engine->rootContext()->setContextProperty(QStringLiteral("autoUpdater"), updater);
    // Deleted later rather than at once, because the call may come from QML that is still using
    // the old updater.
    if (m_updater)
        m_updater->deleteLater();
    m_updater = updater;
    return updater;
}
