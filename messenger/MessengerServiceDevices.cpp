#include "messenger/MessengerService.h"

#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatMessageModel.h"
#include "messenger/MessageDelivery.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"

#include <memory>
#include <utility>

// The chat policy of the account and the devices of this user and of
// the peers.

void MessengerService::requestPolicy()
{
    m_lastPolicyRequestAt = monotonicMs();
    m_policyBusy = true;
    get(QStringLiteral("/api/messenger/policy"), [this](bool ok, int, const QJsonObject &r) {
        m_policyBusy = false;
        if (ok)
            applyPolicy(r);
        m_policyPace.answered(EventPace::Outcome::Nothing);
        if (std::exchange(m_policyAgain, false))
            refreshNow();
    });
}

void MessengerService::applyPolicy(const QJsonObject &reply)
{
    MessengerPolicy p = MessengerPolicy::fromJson(reply);
    if (p.version.isEmpty() || p.version != m_policy.version) {
        m_filter.configure(p.blocked, p.flagged, p.exceptions);
        m_filter.setAllowedLinks(p.links);
    }
    // A history length of 0 or less keeps the one in effect.
    const bool historyLengthChanged = p.historyHours > 0 && p.historyHours != m_policy.historyHours;
    if (p.historyHours <= 0)
        p.historyHours = m_policy.historyHours;
    m_policy = std::move(p);
    if (historyLengthChanged) {
        Q_EMIT historyChanged();
        pruneHistory();
    }
    m_loaded = true;
    Q_EMIT policyChanged();
    // The keys and the history of a blocked user do not stay on this
    // computer.
    if (m_policy.ageBlocked)
        m_setup->forget();
    m_setup->ensure();
    Q_EMIT readyChanged();
}

bool MessengerService::deviceAllowed() const
{
    return m_started && m_loaded && m_policy.allowsChat();
}

void MessengerService::confirmAge()
{
    post(QStringLiteral("/api/messenger/age"), {{QStringLiteral("confirm"), true}},
         [this](bool ok, int status, const QJsonObject &r) {
             if (!ok) {
                 Q_EMIT ageConfirmFailed(messengerErrorCode(r, status));
                 return;
             }
             m_policy.ageConfirmed = r.value(QLatin1String("confirmed")).toBool(false);
             m_policy.ageBlocked = r.value(QLatin1String("blocked")).toBool(false);
             Q_EMIT policyChanged();
             m_setup->ensure();
             Q_EMIT readyChanged();
         });
}

// --- Chat device ----------------------------------------------------------

void MessengerService::loadOwnDevices()
{
    m_setup->loadOwnDevices();
}

void MessengerService::removeDevice(const QString &deviceId)
{
    m_setup->removeDevice(deviceId);
}

void MessengerService::onDeviceReady()
{
    // Bound again: what the server refused meanwhile may be sent again.
    m_refusedUnbound.clear();
    fetchInbox();
    pumpQueue();
    if (m_chatUserId >= 1)
        m_setup->fetchDevices(m_chatUserId, {});
}

void MessengerService::onDevicesListed(int userId, bool hasDevices, bool gained, bool changed)
{
    if (changed)
        m_devicesChanged.insert(userId);
    if (gained) {
        if (userId != m_ownUserId)
            addNotice(userId, QStringLiteral("new_device"));
        else if (m_chatUserId >= 1)
            addNotice(m_chatUserId, QStringLiteral("own_device"));
    }
    if (userId == m_chatUserId)
        setPeerReady(hasDevices ? 1 : 0);
    if (userId != m_ownUserId && changed)
        sendAgain(userId);
}

void MessengerService::onRemovedElsewhere()
{
    const QList<OutgoingDelivery> waiting = m_deliveries.takeWaiting();
    for (const OutgoingDelivery &d : waiting) {
        m_history->update(d.peer, d.messageId, [](ChatEntry &e) {
            e.state = QStringLiteral("failed");
            e.error = QStringLiteral("device_removed");
        });
    }
    markRefusedAsRemoved();
    m_deliveries.clearUnconfirmed();
    // What failed before for another reason (no connection, say) can never
    // go from here either: every chat shows it so, with no Retry.
    m_model->setUnsentReason(QStringLiteral("device_removed"));
    m_removalUntold = true;
    if (m_chatUserId > 0 && m_history->isOpen()) {
        addNotice(m_chatUserId, QStringLiteral("device_removed"));
        m_removalUntold = false;
    }
}

void MessengerService::markRefusedAsRemoved()
{
    // The server's refusal was the removal: they can never go from here.
    for (const OutgoingDelivery &d : std::exchange(m_refusedUnbound, {})) {
        const ChatEntry *entry = m_history->find(d.peer, d.messageId);
        if (!entry || entry->state != QLatin1String("failed") ||
            entry->error != QLatin1String("device_not_bound"))
            continue;
        m_history->update(d.peer, d.messageId,
                          [](ChatEntry &e) { e.error = QStringLiteral("device_removed"); });
    }
}

EventPace &MessengerService::devicesPace(int userId)
{
    std::unique_ptr<EventPace> &pace = m_devicesPaces[userId];
    if (!pace) {
        pace = std::make_unique<EventPace>([this, userId] { return fetchChangedDevices(userId); },
                                           m_eventSpacingMs);
        pace->setClock([this] { return monotonicMs(); });
        if (m_paceTimers)
            pace->setTimer(m_paceTimers(*pace));
    }
    return *pace;
}

bool MessengerService::fetchChangedDevices(int userId)
{
    if (!m_started)
        return false;
    const bool own = userId == m_ownUserId;
    if (m_setup->ready() && (own || userId == m_chatUserId || m_deliveries.awaits(userId))) {
        m_devicesChanged.remove(userId);
        // A list that could not be had (no answer, or none that was a list)
        // is asked for again after a while.
        m_setup->fetchDevices(userId, [this, userId](bool ok) {
            using Outcome = EventPace::Outcome;
            const bool changed = m_devicesChanged.remove(userId);
            devicesPace(userId).answered(!ok       ? Outcome::Failed
                                         : changed ? Outcome::Changed
                                                   : Outcome::Nothing);
        });
        return true;
    }
    if (own && m_setup->refusedForTooMany()) {
        // Refused for too many devices: a device of the list may have gone.
        // The pace times this one from now.
        m_setup->loadOwnDevices();
        devicesPace(userId).answered(EventPace::Outcome::Nothing);
        return true;
    }
    return false;
}

// --- Open chat, unread state, history choice, reports ----------------------

void MessengerService::setPeerReady(int value)
{
    if (m_peerReady == value)
        return;
    m_peerReady = value;
    Q_EMIT peerChanged();
}
