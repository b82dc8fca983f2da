#include "DevServerFixture.h"
#include "RecordingProcessStart.h"
#include "tests/qml/QmlTestMain.h"

#include "core/app/ServiceAssembly.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/SafeUrl.h"
#include "devserver/AuthArea.h"
#include "devserver/FilesArea.h"
#include "devserver/MessengerArea.h"
#include "platform/AutostartEntry.h"
#include "updates/AutoUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSaveFile>

#include <memory>

// What the settings tests may do to the stand-in server, the autostart
// folder, the repair program and the launcher's updater, as the context
// property `settingsTest`.
class SettingsTestControl : public QObject {
    Q_OBJECT

public:
    SettingsTestControl(DevServerFixture &dev, RecordingProcessStart &starts)
        : m_dev(dev)
        , m_starts(starts)
    {
    }

    void setEngine(QQmlEngine *engine) { m_engine = engine; }

    // Every test function starts from here: nobody signed in, the server
    // answering normally with its usual waiting period.
    Q_INVOKABLE void reset()
    {
        m_dev->clearOverrides();
        m_dev->clearRequests();
        authArea()->setHoldProfileAnswers(false);
        authArea()->setNameChangeCooldownHours(AuthArea::kNameChangeCooldownHours);
        m_dev->area<FilesArea>()->clearBehaviours();
        m_dev.signOut();
        m_starts.starts.clear();
    }

    // A new account, signed in; returns its id.
    Q_INVOKABLE int signIn(const QString &username, const QString &friendId = {})
    {
        return m_dev.signInNewUser(username, friendId).id;
    }
    Q_INVOKABLE void signOut() { m_dev.signOut(); }
    Q_INVOKABLE QString serverUsername(int userId)
    {
        const DevUser *user = m_dev->accounts().user(userId);
        return user ? user->username : QString();
    }

    Q_INVOKABLE void setNameChangeCooldownHours(int hours)
    {
        authArea()->setNameChangeCooldownHours(hours);
    }
    Q_INVOKABLE void holdNameChangeState(bool on) { authArea()->setHoldProfileAnswers(on); }
    Q_INVOKABLE int heldNameChangeStates() const { return authArea()->heldProfileAnswers(); }

    // The user may chat (age confirmed) and has the demo's three devices of
    // other computers.
    Q_INVOKABLE void giveDemoChatDevices(int userId)
    {
        messengerArea()->setAgeConfirmed(userId, true);
        messengerArea()->addDemoDevices(userId);
    }
    // The ids of the user's chat devices as the server holds them.
    Q_INVOKABLE QStringList chatDeviceIds(int userId) const
    {
        QStringList ids;
        for (const MessengerArea::Device &device : messengerArea()->devicesOf(userId))
            ids.append(device.deviceId);
        return ids;
    }
    // Device ids of every removal the server was asked for, as it read them.
    Q_INVOKABLE QStringList chatDeviceRemovals() const
    {
        return messengerArea()->removalAttempts();
    }

    // A chosen answer for the next `times` requests to path, or none at all.
    Q_INVOKABLE void answer(const QString &method, const QString &path, int status,
                            const QVariantMap &body = {}, int times = 1)
    {
        m_dev->setOverride(method.toLatin1(), path,
                           DevOverride::answer(status, QJsonObject::fromVariantMap(body), times));
    }
    Q_INVOKABLE void delay(const QString &method, const QString &path, int ms, int times = 1)
    {
        DevOverride o;
        o.delayMs = ms;
        o.times = times;
        m_dev->setOverride(method.toLatin1(), path, o);
    }
    Q_INVOKABLE void neverAnswer(const QString &method, const QString &path)
    {
        DevOverride o;
        o.neverAnswer = true;
        m_dev->setOverride(method.toLatin1(), path, o);
    }
    Q_INVOKABLE void clearOverrides() { m_dev->clearOverrides(); }
    Q_INVOKABLE int requestCount(const QString &method, const QString &path) const
    {
        return int(m_dev->requestsTo(method.toLatin1(), path).size());
    }
    // The query texts of the requests to path, oldest first.
    Q_INVOKABLE QStringList requestQueries(const QString &method, const QString &path) const
    {
        QStringList out;
        for (const DevRequest &request : m_dev->requestsTo(method.toLatin1(), path))
            out.append(request.query.toString());
        return out;
    }

    // The test's own temporary home folder.
    Q_INVOKABLE QString homeFolder() const { return TestEnvironment::root(); }

    // The autostart entry as the session's startup settings see it.
    Q_INVOKABLE QString autostartEntryPath() const { return AutostartEntry::filePath(); }
    Q_INVOKABLE QString autostartEntryText() const
    {
        QFile file(AutostartEntry::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    Q_INVOKABLE bool writeAutostartEntry(const QString &text) const
    {
        unblockAutostartFolder();
        QDir().mkpath(QFileInfo(AutostartEntry::filePath()).absolutePath());
        QSaveFile file(AutostartEntry::filePath());
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
    }
    Q_INVOKABLE void removeAutostartEntry() const
    {
        unblockAutostartFolder();
        QFile::remove(AutostartEntry::filePath());
    }
    // A plain file where the autostart folder belongs: nothing can be written
    // into it, whatever the user's rights (the tests run as root in CI).
    Q_INVOKABLE bool blockAutostartFolder() const
    {
        const QString folder = QFileInfo(AutostartEntry::filePath()).absolutePath();
        QDir(folder).removeRecursively();
        QFile file(folder);
        return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
    }
    Q_INVOKABLE void unblockAutostartFolder() const
    {
        const QString folder = QFileInfo(AutostartEntry::filePath()).absolutePath();
        if (QFileInfo(folder).isFile())
            QFile::remove(folder);
    }

    // The repair program beside the launcher (here: beside the test runner).
    Q_INVOKABLE bool setRepairToolPresent(bool present) const
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/RerideDudaRuvedidiRepair");
        if (!present)
            return QFile::remove(path) || !QFileInfo::exists(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\nexit 0\n") > 0;
    }
    // Programs started so far (recorded, never run), by file name.
    Q_INVOKABLE QStringList startedPrograms() const
    {
        QStringList names;
        for (const auto &start : m_starts.starts)
            names.append(QFileInfo(start.program).fileName());
        return names;
    }

    // A new updater that has never checked, in place of `autoUpdater`.
    // Transfers of the previous one end with it.
    Q_INVOKABLE QObject *freshUpdater()
    {
        auto *updater = new AutoUpdater(this);
        // Handed to QML by a call: without this the engine would own it.
        QQmlEngine::setObjectOwnership(updater, QQmlEngine::CppOwnership);
        updater->setQuitAction([] {});
        updater->setDownloadIdleTimeout(60 * 1000);
        if (m_engine)
            m_engine->rootContext()->setContextProperty(QStringLiteral("autoUpdater"), updater);
        if (m_updater)
            m_updater->deleteLater();
        m_updater = updater;
        return updater;
    }

    // The stable channel offers `version`; its installer of `size` bytes is
    // hosted. With a wrong digest the downloaded file fails its check. With
    // stallAfter >= 0 the host stops sending after that many bytes and keeps
    // the connection open.
    Q_INVOKABLE void offerLauncherUpdate(const QString &version, bool correctDigest, int size = 64,
                                         int stallAfter = -1)
    {
        FilesArea *files = m_dev->area<FilesArea>();
        const QByteArray installer = QByteArray("#!/bin/sh\nexit 0\n").leftJustified(size, '#');
        const QString path = QStringLiteral("launcher/RerideDudaRuvedidiSetup-") + version;
        files->addFile(path, installer);
        FilesArea::Behaviour behaviour;
        behaviour.stallAfter = stallAfter;
        files->setBehaviour(path, behaviour);
        files->setLauncherManifest(
            QStringLiteral("stable"),
            QJsonObject{{"version", version},
                        {"file_url", QStringLiteral("/files/") + path},
                        {"file_hash", correctDigest ? FilesArea::sha256Hex(installer)
                                                    : FilesArea::sha256Hex("something else")},
                        {"file_size", double(installer.size())}});
    }

private:
    AuthArea *authArea() const { return m_dev->area<AuthArea>(); }
    MessengerArea *messengerArea() const { return m_dev->area<MessengerArea>(); }

    DevServerFixture &m_dev;
    RecordingProcessStart &m_starts;
    QPointer<QQmlEngine> m_engine;
    QPointer<AutoUpdater> m_updater;
};

// The settings window's views against the real services, assembled as in
// the launcher and pointed at an in-process devserver. Every test file shares
// the one set of services.
class SettingsTestSetup : public QmlTestSetup {
protected:
    void prepareApplication() override
    {
        m_dev = std::make_unique<DevServerFixture>();
        // No update check of its own at start; the tests ask for them.
        Config::instance().setAutoUpdate(false);
        m_starts = std::make_unique<RecordingProcessStart>(true);
        m_assembly = std::make_unique<ServiceAssembly>(false);
        m_safeUrl = std::make_unique<SafeUrl>();
        m_localization = std::make_unique<Localization>();
        m_control = std::make_unique<SettingsTestControl>(*m_dev, *m_starts);
    }

    void prepareEngine(QQmlEngine &engine) override
    {
        m_assembly->exposeTo(engine, m_safeUrl.get(), m_localization.get());
        engine.rootContext()->setContextProperty(QStringLiteral("settingsTest"), m_control.get());
        m_control->setEngine(&engine);
        // Installing an update ends the launcher; here it ends nothing.
        if (auto *updater = qobject_cast<AutoUpdater *>(
                engine.rootContext()->contextProperty("autoUpdater").value<QObject *>()))
            updater->setQuitAction([] {});
    }

    void cleanUp() override
    {
        m_control->setRepairToolPresent(false);
        m_control->unblockAutostartFolder();
        m_control.reset();
        m_localization.reset();
        m_safeUrl.reset();
        m_assembly.reset();
        m_starts.reset();
        m_dev.reset();
    }

private:
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<RecordingProcessStart> m_starts;
    std::unique_ptr<ServiceAssembly> m_assembly;
    std::unique_ptr<SafeUrl> m_safeUrl;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<SettingsTestControl> m_control;
};

QUARNS_QML_TEST_MAIN(settings, SettingsTestSetup)

#include "settings_test_runner.moc"
