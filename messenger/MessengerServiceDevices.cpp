// This computer's chat device: set-up, registration, key upload, device
// lists and removal.
#include "messenger/MessengerService.h"

#include "core/Log.h"
#include "messenger/InboxReceiver.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "messenger/OrderedWriter.h"
#include "network/ApiClient.h"

#include <QDir>
#include <QPointer>
#include <QSysInfo>
#include <QUrl>

#include <sodium.h>

#include <utility>

namespace {
constexpr int kLowKeyCount = 25;
constexpr int kMaxHostName = 60;
} // namespace

bool MessengerService::loadDevice(bool fresh)
{
    if (!fresh || !m_crypto) {
        m_crypto = std::make_unique<MessengerCrypto>(storageDir(), m_ownUserId);
        ++m_deviceGeneration;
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
        m_crypto.reset();
        ++m_deviceGeneration;
        return false;
    }
    if (fresh) {
        logError(QStringLiteral("Messenger: cannot create chat keys: ") + error);
        m_crypto.reset();
        ++m_deviceGeneration;
        return false;
    }
    logWarning(QStringLiteral("Messenger: local chat keys unreadable (%1) - starting with a new "
                              "device")
                   .arg(error));
    newDevice();
    return loadDevice(true);
}

void MessengerService::ensureDevice()
{
    if (!m_started || !m_loaded || !m_enabled || !m_ageConfirmed || m_ageBlocked ||
        m_accountBanned || m_settingUp || m_transportReady || m_ownUserId <= 0 ||
        m_removedElsewhere)
        return;
    if (m_sessionId < 1) {
        m_setupError = QStringLiteral("session_required");
        Q_EMIT readyChanged();
        return;
    }
    if (!m_crypto && !loadDevice(false)) {
        m_setupError = QStringLiteral("local_storage");
        Q_EMIT readyChanged();
        return;
    }
    m_settingUp = true;
    m_setupError.clear();
    Q_EMIT readyChanged();
    registerDevice(0);
}

void MessengerService::registerDevice(int retry)
{
    QJsonObject body = m_crypto->registrationPayload(m_sessionId);
    body.insert(QStringLiteral("name"), QSysInfo::machineHostName().left(kMaxHostName));
    const int device = m_deviceGeneration;
    post(QStringLiteral("/api/messenger/devices"), body,
         [this, retry, device](bool ok, int status, const QJsonObject &r) {
             if (!m_crypto || device != m_deviceGeneration) {
                 // The device this answer is about is gone; the set-up ends.
                 if (m_settingUp) {
                     m_settingUp = false;
                     Q_EMIT readyChanged();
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
                 if (key.size() == MessengerHistory::kKeySize) {
                     m_history->open(storageDir(), key);
                     pruneHistory();
                 } else {
                     logWarning(QStringLiteral("Messenger: server sent no history key - history "
                                               "stays closed"));
                 }
                 if (!key.isEmpty())
                     sodium_memzero(key.data(), size_t(key.size()));
                 uploadKeys(r, [this, device](bool) {
                     m_settingUp = false;
                     if (!m_crypto || device != m_deviceGeneration) {
                         Q_EMIT readyChanged();
                         return;
                     }
                     m_transportReady = true;
                     m_readyThisRun = true;
                     m_setupError.clear();
                     Q_EMIT readyChanged();
                     fetchInbox();
                     pumpQueue();
                     if (m_chatUserId >= 1)
                         fetchDevices(m_chatUserId, {});
                 });
                 return;
             }
             const QString code = r.value(QLatin1String("code")).toString();
             if (code == QLatin1String("device_revoked") && retry == 0 && m_readyThisRun) {
                 removedElsewhere();
                 return;
             }
             if ((code == QLatin1String("device_revoked") ||
                  code == QLatin1String("device_conflict")) &&
                 retry == 0) {
                 logInfo(QStringLiteral("Messenger: this chat device was ended (%1) - starting "
                                        "with a new one")
                             .arg(code));
                 newDevice();
                 if (loadDevice(true)) {
                     registerDevice(1);
                 } else {
                     m_settingUp = false;
                     m_setupError = QStringLiteral("local_storage");
                     Q_EMIT readyChanged();
                 }
                 return;
             }
             m_settingUp = false;
             m_setupError = messengerErrorCode(r, status);
             if (code == QLatin1String("age_required")) {
                 m_ageConfirmed = false;
                 Q_EMIT policyChanged();
             }
             logWarning(QStringLiteral("Messenger: device setup failed (%1)").arg(m_setupError));
             Q_EMIT readyChanged();
         });
}

void MessengerService::uploadKeys(const QJsonObject &stock, Done callback)
{
    const auto done = [callback](bool ok) {
        if (callback)
            callback(ok);
    };
    // One upload at a time; the next report of a low stock asks again.
    if (!m_crypto || m_uploadingKeys) {
        done(false);
        return;
    }
    const int count = stock.value(QLatin1String("one_time_key_count")).toInt(0);
    const bool used = stock.value(QLatin1String("fallback_used")).toBool(false);
    const bool present = stock.value(QLatin1String("fallback_present")).toBool(false);
    if (count >= kLowKeyCount && present && !used) {
        done(true);
        return;
    }
    const QJsonObject body = m_crypto->keysPayload(count, used || !present);
    m_uploadingKeys = true;
    const int device = m_deviceGeneration;
    // The new keys are on disk before the server hands them out.
    saveDevice([this, device, body, done](bool saved) {
        if (!saved || !m_crypto || device != m_deviceGeneration) {
            m_uploadingKeys = false;
            done(false);
            return;
        }
        post(QStringLiteral("/api/messenger/keys"), body,
             [this, device, done](bool ok, int, const QJsonObject &) {
                 m_uploadingKeys = false;
                 if (!m_crypto || device != m_deviceGeneration) {
                     done(false);
                     return;
                 }
                 if (ok) {
                     m_crypto->markKeysPublished();
                     saveDevice();
                 }
                 done(ok);
             });
    });
}

void MessengerService::saveDevice(Done done)
{
    if (m_inbox->storing()) {
        m_waitingSaves.append(std::move(done));
        return;
    }
    writeDevice(std::move(done));
}

void MessengerService::writeWaitingSaves()
{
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

void MessengerService::writeDevice(Done done)
{
    QString error;
    auto blob =
        std::make_shared<QByteArray>(m_crypto ? m_crypto->sealedState(&error) : QByteArray());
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
    const int generation = m_generation;
    m_deviceWriter->queue(
        [blob, outcome, folder = m_crypto->dir] {
            outcome->written = MessengerCrypto::writeDeviceFile(folder, *blob, &outcome->error);
            wipeBytes(*blob);
        },
        [this, outcome, generation, done] {
            if (!outcome->written)
                logError(QStringLiteral("Messenger: could not save the chat keys (%1)")
                             .arg(outcome->error));
            if (done && generation == m_generation)
                done(outcome->written);
        });
}

void MessengerService::fetchDevices(int userId, Done callback)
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
    const int device = m_deviceGeneration;
    get(path, [this, userId, device, done](bool ok, int, const QJsonObject &r) {
        if (!ok || !m_crypto || device != m_deviceGeneration) {
            done(false);
            return;
        }
        const QJsonArray list = r.value(QLatin1String("devices")).toArray();
        const MessengerCrypto::DeviceListCheck check = m_crypto->verifyDevices(userId, list);
        m_devicesFetchedAt.insert(userId, monotonicMs());
        m_staleDeviceUsers.remove(userId);
        if (check.invalid >= 1)
            logWarning(QStringLiteral("Messenger: %1 device(s) with an invalid signature ignored")
                           .arg(check.invalid));
        if (check.wasKnown && !check.added.isEmpty()) {
            if (userId != m_ownUserId)
                addNotice(userId, QStringLiteral("new_device"));
            else if (m_chatUserId >= 1)
                addNotice(m_chatUserId, QStringLiteral("own_device"));
        }
        bool listed = false;
        if (userId == m_ownUserId) {
            m_ownDevices.clear();
            for (const QJsonValue &v : list) {
                const QJsonObject d = v.toObject();
                const QString id = d.value(QLatin1String("device_id")).toString();
                m_ownDevices.append(QVariantMap{
                    {QStringLiteral("deviceId"), id},
                    {QStringLiteral("name"), d.value(QLatin1String("name")).toString()},
                    {QStringLiteral("createdAt"),
                     QDateTime::fromString(d.value(QLatin1String("created_at")).toString(),
                                           Qt::ISODateWithMs)},
                    {QStringLiteral("lastSeenAt"),
                     QDateTime::fromString(d.value(QLatin1String("last_seen_at")).toString(),
                                           Qt::ISODateWithMs)},
                    {QStringLiteral("current"), id == m_crypto->deviceId},
                });
                listed = listed || id == m_crypto->deviceId;
            }
            Q_EMIT ownDevicesChanged();
        }
        if (userId == m_chatUserId)
            setPeerReady(check.devices.isEmpty() ? 0 : 1);
        saveDevice();
        if (userId != m_ownUserId && check.wasKnown &&
            (!check.added.isEmpty() || !check.removed.isEmpty()))
            sendAgain(userId);
        // The server no longer lists this computer: it was removed elsewhere.
        if (userId == m_ownUserId && !listed && m_transportReady && !m_removingThisDevice)
            removedElsewhere();
        done(true);
    });
}

bool MessengerService::devicesFresh(int userId) const
{
    if (!m_crypto || !m_crypto->knowsUser(userId) || m_staleDeviceUsers.contains(userId))
        return false;
    const auto it = m_devicesFetchedAt.constFind(userId);
    return it != m_devicesFetchedAt.constEnd() && monotonicMs() - *it < kDevicesFreshMs;
}

void MessengerService::loadOwnDevices()
{
    if (m_transportReady)
        fetchDevices(m_ownUserId, {});
}

void MessengerService::removeDevice(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return;
    const bool current = m_crypto && deviceId == m_crypto->deviceId;
    if (current)
        m_removingThisDevice = true;
    const int generation = m_generation;
    const int device = m_deviceGeneration;
    QPointer<MessengerService> self(this);
    // A device id is the server's text; it must stay one path segment.
    const QString path = QStringLiteral("/api/messenger/devices/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
    ApiClient::instance().del(
        path, [self, generation, device, current](bool ok, const QJsonObject &) {
            if (!self || self->m_generation != generation)
                return;
            if (current)
                self->m_removingThisDevice = false;
            Q_EMIT self->deviceRemoved(ok);
            if (ok && current && self->m_crypto && device == self->m_deviceGeneration) {
                self->m_transportReady = false;
                self->wipeDevice();
                self->m_crypto.reset();
                ++self->m_deviceGeneration;
                Q_EMIT self->readyChanged();
                self->ensureDevice();
            } else if (self->m_transportReady) {
                self->loadOwnDevices();
            }
        });
}

void MessengerService::wipeDevice()
{
    m_history->close();
    // A device write still under way would bring the folder back.
    m_deviceWriter->waitWritten();
    if (m_crypto)
        m_crypto->forgetAccount();
    else if (m_ownUserId > 0)
        MessengerCrypto::removeUserFolder(storageDir(), m_ownUserId);
    m_devicesFetchedAt.clear();
    m_staleDeviceUsers.clear();
    m_inbox->reset();
    // What waited was about the device that goes now.
    m_waitingSaves.clear();
    m_uploadingKeys = false;
}

void MessengerService::newDevice()
{
    wipeDevice();
    m_crypto = std::make_unique<MessengerCrypto>(storageDir(), m_ownUserId);
    ++m_deviceGeneration;
}

void MessengerService::removedElsewhere()
{
    logInfo(QStringLiteral("Messenger: this chat device was removed on another computer - the "
                           "chat history stays until the next start"));
    m_removedElsewhere = true;
    m_transportReady = false;
    m_settingUp = false;
    m_setupError = QStringLiteral("device_removed");
    // Nothing waiting can go out from this device any more.
    const QList<OutgoingDelivery> waiting = m_deliveries.takeWaiting();
    for (const OutgoingDelivery &d : waiting) {
        m_history->update(d.peer, d.messageId, [](ChatEntry &e) {
            e.state = QStringLiteral("failed");
            e.error = QStringLiteral("device_removed");
        });
    }
    m_deliveries.clearUnconfirmed();
    m_removalUntold = true;
    if (m_chatUserId > 0 && m_history->isOpen()) {
        addNotice(m_chatUserId, QStringLiteral("device_removed"));
        m_removalUntold = false;
    }
    Q_EMIT readyChanged();
}

void MessengerService::deviceNotBound()
{
    m_transportReady = false;
    Q_EMIT readyChanged();
    ensureDevice();
}
