/*
 * Brings this computer's chat device from key files on disk to a registered device with its
 * history open and its keys uploaded, and takes it down again. ensure() leads to attempt(), which
 * loads the keys and posts the registration; the answer opens the history, starts the key upload
 * and finally sets the ready state. Replies arrive later, so they carry the device generation, and
 * the registration also a run number, to be dropped when outdated. Device files are written
 * through one ordered writer. start() must set the user before a set-up can begin, and stop()
 * clears the run's state.
 */
#include "messenger/ChatDeviceSetup.h"

#include "core/Log.h"
#include "messenger/KeyPublisher.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "messenger/OrderedWriter.h"
#include "messenger/OwnDevices.h"

#include <QDir>
#include <QJsonArray>
#include <QSysInfo>
#include <QUrl>

#include <sodium.h>

#include <optional>
#include <utility>

namespace {

constexpr int kMaxHostName = 60;

// The answer's device list, when it holds one (entries that are no device
// are judged with the signatures).
std::optional<QJsonArray> readableDeviceList(const QJsonObject &reply)
{
    const QJsonValue value = reply.value(QLatin1String("devices"));
    // An empty array counts as a readable list with no devices; only a missing or differently
    // typed value gives nullopt.
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

} // namespace

ChatDeviceSetup::ChatDeviceSetup(MessengerHistory *history, Wiring wiring, QObject *parent)
    : Job(parent)
    , m_history(history)
    , m_wiring(std::move(wiring))
    , m_writer(new OrderedWriter(this))
{
    // The publisher gets callbacks rather than a pointer to the crypto object, because that object
    // is replaced or dropped while the publisher lives on.
    KeyPublisher::Wiring keys;
    keys.crypto = [this] { return m_crypto.get(); };
    keys.device = [this] { return m_generation; };
    keys.save = [this](Done done) { save(std::move(done)); };
    keys.post = m_wiring.post;
    m_keys = new KeyPublisher(std::move(keys), this);
    connect(m_keys, &KeyPublisher::unreachableChanged, this, [this] {
        // keysMissing() is false until the device is ready, so before that a change here alters
        // nothing visible.
        if (m_ready)
            Q_EMIT stateChanged();
    });
    m_setupTimer.setSingleShot(true);
    // The timer is a hold-off and not a retry by itself: when it ends, an attempt follows only if
    // somebody asked for one while it ran.
    connect(&m_setupTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_setupWanted, false))
            attempt();
    });
}

void ChatDeviceSetup::setSetupRetryDelays(int firstMs, int longestMs, int soonMs)
{
    m_setupDelay.setRange(firstMs, longestMs);
    m_soonRetryMs = soonMs;
}

void ChatDeviceSetup::setKeyRetryDelays(int firstMs, int longestMs)
{
    m_keys->setRetryDelays(firstMs, longestMs);
}

bool ChatDeviceSetup::refusedForTooMany() const
{
    // Stays true after the refusal until the next attempt clears the error, which lets the device
    // list be loaded although this device is not ready.
    return !m_ready && !m_settingUp && m_setupError == QLatin1String("too_many_devices");
}

bool ChatDeviceSetup::keysMissing() const
{
    return m_ready && m_keys->unreachable();
}

ChatDeviceSetup::~ChatDeviceSetup() = default;

QString ChatDeviceSetup::storageDirOf(int userId)
{
    return MessengerCrypto::storageRoot() + QLatin1Char('/') + QString::number(userId);
}

void ChatDeviceSetup::start(int ownUserId)
{
    m_ownUserId = ownUserId;
    m_readyThisRun = false;
    m_removedElsewhere = false;
}

// Opens the stored keys, or with fresh creates them for a device that newDevice() has just
// prepared. A transient failure keeps the files and returns false; any other failure of existing
// keys wipes them and goes on with a new device. On false no crypto object is left.
bool ChatDeviceSetup::load(bool fresh)
{
    // A fresh load uses the object newDevice() made, whose generation is already counted.
    if (!fresh || !m_crypto) {
        m_crypto = std::make_unique<MessengerCrypto>(storageDir(), m_ownUserId);
        ++m_generation;
    }
    QString error;
    MessengerCrypto::LoadFailure failure = MessengerCrypto::LoadFailure::None;
    if (m_crypto->load(&error, &failure))
        return true;
    if (failure == MessengerCrypto::LoadFailure::Transient) {
        // The keys may open later (a locked file, the protection secret not
        // readable now): keep every file and try again at the next connect.
        logWarning(QStringLiteral("Messenger: local chat keys cannot be read now (%1) - "
                                  "trying again later")
                       .arg(error));
        dropDevice();
        return false;
    }
    if (fresh) {
        logError(QStringLiteral("Messenger: cannot create chat keys: ") + error);
        dropDevice();
        return false;
    }
    logWarning(QStringLiteral("Messenger: local chat keys unreadable (%1) - starting with a new "
                              "device")
                   .arg(error));
    // The recursion goes one level deep at most, because a failure with fresh set returns above.
    newDevice();
    return load(true);
}

void ChatDeviceSetup::ensure()
{
    if (m_setupTimer.isActive()) {
        // Many requests during the wait become one attempt at its end.
        m_setupWanted = true;
        return;
    }
    attempt();
}

void ChatDeviceSetup::ensureSoon()
{
    if (m_setupTimer.isActive()) {
        m_setupWanted = true;
        // The wait is shortened and never extended: with a soon delay of 2000 ms, 30000 ms left
        // become 2000, while 500 ms left stay as they are.
        if (m_setupTimer.remainingTime() > m_soonRetryMs)
            m_setupTimer.start(m_soonRetryMs);
        return;
    }
    attempt();
}

void ChatDeviceSetup::attempt()
{
    // Makes repeated calls harmless: nothing happens while a set-up runs, once the device is
    // ready, without a user, or after a removal elsewhere.
    if (!m_wiring.allowed() || m_settingUp || m_ready || m_ownUserId <= 0 || m_removedElsewhere)
        return;
    // Begun before the checks, so that the early exits below also end as a failed job. They do not
    // start the hold-off timer, so the next ensure() can try again at once.
    begin();
    if (m_wiring.sessionId() < 1) {
        m_setupError = QStringLiteral("session_required");
        failWith(m_setupError);
        Q_EMIT stateChanged();
        return;
    }
    // The optional keysUsable check is asked only when no keys are loaded; a "no" skips load(),
    // which might otherwise judge the files unreadable and wipe them.
    const bool keysUsable = m_crypto || !m_wiring.keysUsable || m_wiring.keysUsable();
    if (!m_crypto && (!keysUsable || !load(false))) {
        m_setupError = QStringLiteral("local_storage");
        failWith(m_setupError);
        Q_EMIT stateChanged();
        return;
    }
    // The settings listed the devices that kept this one out; once it is
    // in, they list it too.
    m_listWhenReady = m_listWhenReady || refusedForTooMany();
    // refusedForTooMany() depends on this flag and on the error text, so it had to be asked before
    // both change here.
    m_settingUp = true;
    m_setupError.clear();
    // The registration's answer reports the server's keys afresh.
    m_keys->reset();
    Q_EMIT stateChanged();
    registerDevice(0);
}

void ChatDeviceSetup::cancel()
{
    if (!m_settingUp)
        return;
    // The request itself is not recalled; the new run number makes its answer, and that of the key
    // upload, return without effect.
    ++m_setupRun;
    m_settingUp = false;
    markCancelled();
    Q_EMIT stateChanged();
}

// Posts the registration and handles its answer. retry is 0 for the first request and 1 after the
// device was replaced by a new one, which limits the replacement to once per attempt.
void ChatDeviceSetup::registerDevice(int retry)
{
    QJsonObject body = m_crypto->registrationPayload(m_wiring.sessionId());
    body.insert(QStringLiteral("name"), QSysInfo::machineHostName().left(kMaxHostName));
    const int device = m_generation;
    const int run = m_setupRun;
    m_wiring.post(
        QStringLiteral("/api/messenger/devices"), body,
        [this, retry, device, run](bool ok, int status, const QJsonObject &r) {
            // The flags are left alone here: cancel() has already cleared them, and a newer
            // attempt may have set them again.
            if (run != m_setupRun)
                return; // cancelled
            if (!m_crypto || device != m_generation) {
                // The device this answer is about is gone; the set-up ends.
                if (m_settingUp) {
                    m_settingUp = false;
                    markCancelled();
                    Q_EMIT stateChanged();
                }
                return;
            }
            if (ok) {
                const QString state = r.value(QLatin1String("status")).toString();
                if (state != QLatin1String("bound"))
                    logInfo(QStringLiteral("Messenger: chat device %1 (%2)")
                                .arg(state, MessengerCrypto::bridgeVersion()));
                QByteArray key =
                    MessengerCrypto::fromBase64(r.value(QLatin1String("store_key")).toString());
                // A key of another length leaves the history closed but does not stop the set-up.
                if (key.size() == MessengerHistory::kKeySize) {
                    // Receivers of registeredAnew() are told before the history opens and before
                    // becameReady().
                    if (m_crypto->bindRegistration(MessengerCrypto::registrationMark(key))) {
                        logInfo(QStringLiteral("Messenger: the server registered this chat "
                                               "device anew - the inbox items it numbered "
                                               "before are forgotten"));
                        Q_EMIT registeredAnew();
                    }
                    m_history->open(storageDir(), key);
                    Q_EMIT historyOpened();
                    // Waits for an open history, and the exchange empties the list so that the
                    // chats are told once.
                    if (!m_chatsOfRemovedDevice.isEmpty() && m_history->isOpen())
                        Q_EMIT removedHistoryDeleted(std::exchange(m_chatsOfRemovedDevice, {}));
                } else {
                    logWarning(QStringLiteral("Messenger: server sent no history key - history "
                                              "stays closed"));
                }
                // Wiped whatever its length, since a key of the wrong size is still material from
                // the server.
                if (!key.isEmpty())
                    sodium_memzero(key.data(), size_t(key.size()));
                // A failed upload does not hold the device back: its own
                // messages can go, and the upload is tried again by itself.
                uploadKeys(r, [this, device, run](bool) {
                    // Time has passed since the registration's answer, so the run and the device
                    // are checked again before the state is set.
                    if (run != m_setupRun)
                        return; // cancelled
                    m_settingUp = false;
                    if (!m_crypto || device != m_generation) {
                        markCancelled();
                        Q_EMIT stateChanged();
                        return;
                    }
                    // The state is complete before the signals go out, so a slot that asks for it
                    // sees a ready device.
                    m_ready = true;
                    m_readyThisRun = true;
                    m_setupError.clear();
                    m_setupDelay.reset();
                    // Success ends the hold-off too; a request noted during it has nothing left to
                    // do.
                    m_setupTimer.stop();
                    m_setupWanted = false;
                    succeed();
                    Q_EMIT stateChanged();
                    Q_EMIT becameReady();
                    if (std::exchange(m_listWhenReady, false))
                        loadOwnDevices();
                });
                return;
            }
            const QString code = r.value(QLatin1String("code")).toString();
            // Revoked after being ready in this run means removed while the user was working, so
            // the history is kept and no new device is made. If the first registration of the run
            // is refused this way, the branch below replaces the device instead.
            if (code == QLatin1String("device_revoked") && retry == 0 && m_readyThisRun) {
                endRemovedElsewhere();
                return;
            }
            // Just for the first request: a new device refused in the same way falls through to
            // setupFailed() and its growing wait, instead of replacing devices without end.
            if ((code == QLatin1String("device_revoked") ||
                 code == QLatin1String("device_conflict")) &&
                retry == 0) {
                logInfo(QStringLiteral("Messenger: this chat device was ended (%1) - starting "
                                       "with a new one")
                            .arg(code));
                // Removed on another computer while this one was away: the
                // chats whose messages go with it are told why, once the
                // new device's history is open.
                if (code == QLatin1String("device_revoked"))
                    m_chatsOfRemovedDevice = MessengerHistory::chatPeers(storageDir());
                // This wipes the old folder, so the chat partners had to be read from it before.
                newDevice();
                if (load(true)) {
                    registerDevice(1);
                } else {
                    m_settingUp = false;
                    m_setupError = QStringLiteral("local_storage");
                    failWith(m_setupError);
                    Q_EMIT stateChanged();
                }
                return;
            }
            setupFailed(messengerErrorCode(r, status));
        });
}

void ChatDeviceSetup::setupFailed(const QString &code)
{
    m_settingUp = false;
    m_setupError = code;
    failWith(m_setupError);
    // What asks for the set-up meanwhile waits for the end of this.
    const int wait = m_setupDelay.next();
    // Started before the signals below, so a slot that answers them with ensure() is held back
    // instead of causing another request at once.
    m_setupTimer.start(wait);
    if (code == QLatin1String("age_required"))
        Q_EMIT ageRequired();
    logWarning(QStringLiteral("Messenger: device setup failed (%1)").arg(m_setupError));
    Q_EMIT stateChanged();
    // The settings list the devices, so one can be removed from here.
    if (code == QLatin1String("too_many_devices"))
        loadOwnDevices();
}

void ChatDeviceSetup::notBound()
{
    // The keys stay loaded, so the same device registers again. Without clearing this flag
    // attempt() would return at once.
    m_ready = false;
    Q_EMIT stateChanged();
    ensure();
}

void ChatDeviceSetup::uploadKeys(const QJsonObject &stock, Done callback)
{
    m_keys->publish(stock, std::move(callback));
}

void ChatDeviceSetup::save(Done done)
{
    // While the receiver holds, the callback is kept and nothing is written; writeWaitingSaves()
    // makes up for it later. write() goes past this hold.
    if (m_wiring.receiverHolds()) {
        m_waitingSaves.append(std::move(done));
        // A chat file that failed may take its messages now (room again).
        if (m_wiring.storeHeld)
            m_wiring.storeHeld();
        return;
    }
    writeDevice(std::move(done));
}

void ChatDeviceSetup::write(Done done)
{
    writeDevice(std::move(done));
}

void ChatDeviceSetup::writeWaitingSaves()
{
    if (m_wiring.receiverHolds())
        return;
    // One write serves all that waited, because the state is sealed now and holds all their
    // changes: three waiting saves cause one file write and three callbacks with the same result.
    // The list is emptied first, so that a save requested by a callback joins a new one.
    const QList<Done> waiting = std::exchange(m_waitingSaves, {});
    if (waiting.isEmpty())
        return;
    writeDevice([waiting](bool written) {
        for (const Done &done : waiting) {
            if (done)
                done(written);
        }
    });
}

// Seals the state on the calling thread, so the file holds the device as it was at this moment,
// and leaves the file work to the writer thread. The callback gets false at once when there is
// nothing to write.
void ChatDeviceSetup::writeDevice(Done done)
{
    QString error;
    auto blob =
        std::make_shared<QByteArray>(m_crypto ? m_crypto->sealedState(&error) : QByteArray());
    // With no device loaded the error text is empty too, so that case is reported to the caller
    // without a log entry.
    if (blob->isEmpty()) {
        if (!error.isEmpty())
            logError(QStringLiteral("Messenger: could not save the chat keys (%1)").arg(error));
        if (done)
            done(false);
        return;
    }
    // The outcome, filled in on the writer thread and read here once it
    // reports.
    struct Outcome {
        bool written = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    const int round = m_round;
    // The folder is copied into the job, since the crypto object may be gone when the job runs.
    m_writer->queue(
        [blob, outcome, folder = m_crypto->dir] {
            outcome->written = MessengerCrypto::writeDeviceFile(folder, *blob, &outcome->error);
            wipeBytes(*blob);
        },
        [this, outcome, round, done] {
            if (!outcome->written)
                logError(QStringLiteral("Messenger: could not save the chat keys (%1)")
                             .arg(outcome->error));
            // After stop() has raised the round the callback is left out, though a failed write is
            // still logged.
            if (done && round == m_round)
                done(outcome->written);
        });
}

// Asks for a user's devices, has their signatures checked and updates what is remembered about
// them. The callback gets false when there is no device, the request fails, the answer has no
// list, or this device was replaced meanwhile.
void ChatDeviceSetup::fetchDevices(int userId, Done callback)
{
    const auto done = [callback](bool ok) {
        if (callback)
            callback(ok);
    };
    if (!m_crypto) {
        done(false);
        return;
    }
    const QString path = userId == m_ownUserId
                             ? QStringLiteral("/api/messenger/devices")
                             : QStringLiteral("/api/messenger/devices?user_id=%1").arg(userId);
    const int device = m_generation;
    m_wiring.get(path, [this, userId, device, done](bool ok, int, const QJsonObject &r) {
        if (!ok || !m_crypto || device != m_generation) {
            done(false);
            return;
        }
        // Only a list that was read says which devices there are; an answer
        // without one (an error page, a proxy's) says nothing, least of all
        // that a device went.
        const std::optional<QJsonArray> read = readableDeviceList(r);
        if (!read) {
            logWarning(QStringLiteral("Messenger: the device list of user #%1 came without a "
                                      "readable list - asked for again later")
                           .arg(userId));
            done(false);
            return;
        }
        const QJsonArray &list = *read;
        const MessengerCrypto::DeviceListCheck check = m_crypto->verifyDevices(userId, list);
        // The time is noted only for a list that was read, so a failed request does not make old
        // data look fresh.
        m_fetchedAt.insert(userId, m_wiring.monotonicNow());
        m_staleUsers.remove(userId);
        // Another list: a device that had no keys may have gone, or come
        // anew.
        if (!check.added.isEmpty() || !check.removed.isEmpty())
            m_keyless.remove(userId);
        if (check.invalid >= 1)
            logWarning(QStringLiteral("Messenger: %1 device(s) with an invalid signature ignored")
                           .arg(check.invalid));
        bool listed = false;
        if (userId == m_ownUserId) {
            m_ownDevices = OwnDevices::fromServerList(list, m_crypto->deviceId());
            // Looks for this computer's own id in the raw list, without regard to the signature
            // check; the result decides below whether it was removed elsewhere.
            for (const QJsonValue &v : list)
                listed = listed || v.toObject().value(QLatin1String("device_id")).toString() ==
                                       m_crypto->deviceId();
            Q_EMIT ownDevicesChanged();
        }
        // A list as it was known changes nothing of the device file.
        if (!check.wasKnown || !check.added.isEmpty() || !check.removed.isEmpty())
            save();
        // The flags say: has devices, gained some, changed at all. From a known A and B to A and C
        // all three are true; from A and B to A just the first and last. A first list counts as
        // neither gain nor change.
        Q_EMIT devicesListed(
            userId, !check.devices.isEmpty(), check.wasKnown && !check.added.isEmpty(),
            check.wasKnown && (!check.added.isEmpty() || !check.removed.isEmpty()));
        // The server no longer lists this computer: it was removed elsewhere.
        if (userId == m_ownUserId && !listed && m_ready && !m_removingThisDevice)
            endRemovedElsewhere();
        // One of the devices that kept this one out went: room for it now.
        if (userId == m_ownUserId && refusedForTooMany() && check.wasKnown &&
            !check.removed.isEmpty())
            ensureSoon();
        // The list was read, so this is true even if it has just ended this device.
        done(true);
    });
}

// Fresh needs a known user, no stale mark and a fetch less than kDevicesFreshMs ago; an age of
// exactly that limit asks again.
bool ChatDeviceSetup::devicesFresh(int userId) const
{
    if (!m_crypto || !m_crypto->knowsUser(userId) || m_staleUsers.contains(userId))
        return false;
    const auto it = m_fetchedAt.constFind(userId);
    return it != m_fetchedAt.constEnd() && m_wiring.monotonicNow() - *it < kDevicesFreshMs;
}

void ChatDeviceSetup::markKeyless(int userId, const QStringList &deviceIds)
{
    // An id stays marked until a fetched list shows a device added or removed for this user, or
    // until a wipe or stop.
    for (const QString &id : deviceIds)
        m_keyless[userId].insert(id);
}

bool ChatDeviceSetup::waitedForKeys(int userId, const QString &deviceId) const
{
    return m_keyless.value(userId).contains(deviceId);
}

void ChatDeviceSetup::loadOwnDevices()
{
    // A refused device may ask as well, because the user needs the list to make room; checking it
    // takes loaded keys.
    if (m_ready || (refusedForTooMany() && m_crypto))
        fetchDevices(m_ownUserId, {});
}

void ChatDeviceSetup::removeDevice(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return;
    const bool current = m_crypto && deviceId == m_crypto->deviceId();
    // While the request is under way, a fetched list without this device must not be taken for a
    // removal elsewhere.
    if (current)
        m_removingThisDevice = true;
    const int device = m_generation;
    // A device id is the server's text; it must stay one path segment.
    const QString path = QStringLiteral("/api/messenger/devices/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
    m_wiring.del(path, [this, device, current](bool ok) {
        if (current)
            m_removingThisDevice = false;
        Q_EMIT removalAnswered(ok);
        // The generation check keeps a late answer from wiping a device that was set up after the
        // request.
        if (ok && current && m_crypto && device == m_generation) {
            m_ready = false;
            wipe();
            dropDevice();
            Q_EMIT stateChanged();
            ensure();
            return;
        }
        const bool refused = refusedForTooMany();
        loadOwnDevices();
        // A device removed from here makes room for this one.
        if (ok && refused)
            ensureSoon();
    });
}

void ChatDeviceSetup::forget()
{
    // Files alone are enough to go on: the folder of a user whose keys were not loaded in this run
    // is removed as well.
    const bool onDisk = m_ownUserId > 0 && QDir(storageDir()).exists();
    if (!m_crypto && !onDisk)
        return;
    m_ready = false;
    wipe();
    dropDevice();
}

// Deletes the device's files and what is remembered of other users' devices, but leaves m_crypto
// in place; callers replace or drop it next.
void ChatDeviceSetup::wipe()
{
    // The history lies in the folder about to be removed, so it is closed first.
    m_history->close();
    // A device write still under way would bring the folder back.
    m_writer->waitWritten();
    if (m_crypto)
        m_crypto->forgetAccount();
    else if (m_ownUserId > 0)
        MessengerCrypto::removeUserFolder(storageDir(), m_ownUserId);
    m_fetchedAt.clear();
    m_staleUsers.clear();
    m_keyless.clear();
    Q_EMIT wiped();
    // What waited was about the device that goes now.
    m_waitingSaves.clear();
    m_keys->reset();
}

void ChatDeviceSetup::newDevice()
{
    // The old device must be wiped while m_crypto still refers to it. The new object has no keys
    // until load(true) is called.
    wipe();
    m_crypto = std::make_unique<MessengerCrypto>(storageDir(), m_ownUserId);
    ++m_generation;
}

// Lets go of the keys in memory and leaves the files alone. The new generation makes answers still
// under way for this device count as outdated.
void ChatDeviceSetup::dropDevice()
{
    m_crypto.reset();
    ++m_generation;
    m_keys->reset();
}

void ChatDeviceSetup::endRemovedElsewhere()
{
    logInfo(QStringLiteral("Messenger: this chat device was removed on another computer - the "
                           "chat history stays until the next start"));
    // Blocks attempt() until start() or stop() clears it, so the device does not come back by
    // itself. Keys and history are not wiped here.
    m_removedElsewhere = true;
    m_ready = false;
    m_settingUp = false;
    m_keys->reset();
    m_setupError = QStringLiteral("device_removed");
    // A set-up under way ends here; a device set up earlier ended its run.
    failWith(m_setupError);
    Q_EMIT removedElsewhere();
    Q_EMIT stateChanged();
}

void ChatDeviceSetup::stop(bool keepState)
{
    // Raised before the writer is finished, so callbacks of writes that complete from now on are
    // not run.
    ++m_round;
    // The last state goes after every earlier one.
    m_writer->finish();
    if (m_crypto) {
        // Written directly after the queue has ended, so no older state can land on top of it.
        if (keepState)
            m_crypto->save();
        dropDevice();
    }
    // Dropped without calling them; the changes they stood for are part of the state saved above
    // when keepState is set.
    m_waitingSaves.clear();
    // Has to come before the flag is cleared below, or a set-up under way would end without being
    // reported.
    if (m_settingUp)
        markCancelled();
    m_ready = m_settingUp = false;
    m_keys->reset();
    m_setupTimer.stop();
    m_setupWanted = m_listWhenReady = false;
    m_setupDelay.reset();
    m_setupError.clear();
    m_readyThisRun = m_removedElsewhere = m_removingThisDevice = false;
    m_chatsOfRemovedDevice.clear();
    m_fetchedAt.clear();
    m_staleUsers.clear();
    m_keyless.clear();
    m_ownDevices.clear();
}
