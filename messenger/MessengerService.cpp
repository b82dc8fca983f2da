#include "messenger/MessengerService.h"

#include "core/Log.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatMessageModel.h"
#include "messenger/ChatSignOut.h"
#include "messenger/InboxReceiver.h"
#include "messenger/MessageDelivery.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr qint64 kNever = std::numeric_limits<qint64>::min() / 2;

qint64 processMonotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

MessengerService::MessengerService(QObject *parent)
    : QObject(parent)
    , m_policyPace([this] { return refreshNow(); })
    , m_inboxPace(
          [this] {
              // A round under way fetches once more at its end by itself:
              // nothing of the pace's to wait for.
              const bool underWay = m_inbox->busy();
              return fetchInbox() && !underWay;
          },
          kInboxEventSpacingMs)
    , m_lastPolicyRequestAt(kNever)
    , m_lastTypingSentAt(kNever)
{
    m_policyPace.setClock([this] { return monotonicMs(); });
    m_inboxPace.setClock([this] { return monotonicMs(); });
    m_refreshTimer.setInterval(300000);
    m_inboxTimer.setInterval(120000);
    m_typingTimer.setInterval(6000);
    m_typingTimer.setSingleShot(true);
    m_pruneTimer.setInterval(600000);
    m_resendTimer.setSingleShot(true);
    m_stillTryingTimer.setSingleShot(true);
    m_history = new MessengerHistory(this);
    // Not bound to a run: a sign-out's removal outlives the stop it begins
    // with.
    m_signOut = new ChatSignOut(
        [](const QString &path, ChatSignOut::Answer answer) {
            ApiClient::instance().del(path, [answer](bool ok, const QJsonObject &r) {
                answer(ok, ok ? 200 : r.value(QLatin1String("_status")).toInt());
            });
        },
        this);
    connect(m_signOut, &ChatSignOut::leftChanged, this, &MessengerService::signOutErrorChanged);
    // What earlier sign-outs could not delete goes at the start that can.
    ChatSignOut::finishLeftFolders();
    const auto get = [this](const QString &path, Reply reply) {
        this->get(path, std::move(reply));
    };
    const auto post = [this](const QString &path, const QJsonObject &body, Reply reply) {
        this->post(path, body, std::move(reply));
    };

    ChatDeviceSetup::Wiring device;
    device.allowed = [this] { return deviceAllowed(); };
    device.sessionId = [this] { return m_policy.sessionId; };
    device.get = get;
    device.post = post;
    device.del = [this](const QString &path, Done done) { del(path, std::move(done)); };
    device.receiverHolds = [this] { return m_inbox->storing() || m_inbox->holdsUnstored(); };
    device.storeHeld = [this] { m_inbox->storeHeld(); };
    device.monotonicNow = [this] { return monotonicMs(); };
    // The keys and history a sign-out left are not this user's any more.
    device.keysUsable = [this] { return m_signOut->folderClear(m_ownUserId); };
    m_setup = new ChatDeviceSetup(m_history, std::move(device), this);
    connect(m_setup, &ChatDeviceSetup::stateChanged, this, &MessengerService::readyChanged);
    connect(m_setup, &ChatDeviceSetup::ownDevicesChanged, this,
            &MessengerService::ownDevicesChanged);
    connect(m_setup, &ChatDeviceSetup::becameReady, this, &MessengerService::onDeviceReady);
    connect(m_setup, &ChatDeviceSetup::historyOpened, this, &MessengerService::pruneHistory);
    connect(m_setup, &ChatDeviceSetup::ageRequired, this, [this] {
        m_policy.ageConfirmed = false;
        Q_EMIT policyChanged();
    });
    connect(m_setup, &ChatDeviceSetup::devicesListed, this, &MessengerService::onDevicesListed);
    connect(m_setup, &ChatDeviceSetup::removedElsewhere, this,
            &MessengerService::onRemovedElsewhere);
    connect(m_setup, &ChatDeviceSetup::removalAnswered, this, &MessengerService::deviceRemoved);
    connect(m_setup, &ChatDeviceSetup::removedHistoryDeleted, this,
            [this](const QList<int> &peers) {
                // Each chat that lost its messages says why, once.
                for (int peer : peers)
                    addNotice(peer, QStringLiteral("history_deleted"));
                m_history->flushAsync();
            });

    InboxReceiver::Wiring wiring;
    wiring.ready = [this] { return m_started && m_setup->ready(); };
    wiring.get = get;
    wiring.post = post;
    // A round that stored a new message lets the next fetch go at once (a
    // conversation goes on, a backlog comes in); rounds that bring nothing
    // new, or only what cannot be opened, are spaced. The next page of a
    // server that says there is more is such a fetch too, in the same
    // budget, so no server's "more" drives the inbox past the pace.
    wiring.roundEnded = [this](bool brought, int cost, bool more) {
        m_inboxPace.answered(brought ? EventPace::Outcome::Changed : EventPace::Outcome::Nothing,
                             cost);
        if (more)
            m_inboxPace.event();
    };
    wiring.monotonicNow = [this] { return monotonicMs(); };
    wiring.repairSession = [this](int userId, const QString &device) {
        sendControl(userId, device);
    };
    wiring.addNotice = [this](int peer, const QString &notice) { addNotice(peer, notice); };
    wiring.now = [this] { return nowMs(); };
    m_inbox = new InboxReceiver(m_history, &m_filter, m_setup, std::move(wiring), this);
    connect(m_inbox, &InboxReceiver::messageArrived, this, &MessengerService::onMessageArrived);
    connect(m_inbox, &InboxReceiver::storingEnded, m_setup, &ChatDeviceSetup::writeWaitingSaves);
    connect(m_inbox, &InboxReceiver::diskWaitChanged, this, &MessengerService::diskWaitChanged);
    connect(m_setup, &ChatDeviceSetup::registeredAnew, m_inbox, &InboxReceiver::forgetItemNumbers);
    connect(m_setup, &ChatDeviceSetup::wiped, m_inbox, &InboxReceiver::reset);
    m_model = new ChatMessageModel(m_history, this);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MessengerService::refresh);
    connect(&m_inboxTimer, &QTimer::timeout, this, &MessengerService::fetchInbox);
    connect(&m_pruneTimer, &QTimer::timeout, this, &MessengerService::pruneHistory);
    connect(&m_resendTimer, &QTimer::timeout, this, &MessengerService::pumpQueue);
    connect(&m_stillTryingTimer, &QTimer::timeout, this, &MessengerService::tellStillTrying);
    connect(&m_typingTimer, &QTimer::timeout, this, [this] {
        if (m_peerTyping) {
            m_peerTyping = false;
            Q_EMIT peerChanged();
        }
    });
    connect(this, &MessengerService::policyChanged, this, &MessengerService::sendLockChanged);
    connect(this, &MessengerService::readyChanged, this, &MessengerService::sendLockChanged);
    connect(m_history, &MessengerHistory::unreadChanged, this, &MessengerService::unreadChanged);
    // hasLocalHistory shares the unread notification; the first chat file
    // must reach the sign-out question too.
    connect(m_history, &MessengerHistory::chatFilesChanged, this, &MessengerService::unreadChanged);
}

MessengerService::~MessengerService()
{
    ++m_generation;
    m_history->flush();
    m_setup->stop(!m_inbox->holdsUnstored());
}

void MessengerService::setIntervals(int refreshMs, int inboxMs, int typingMs, int pruneMs)
{
    m_refreshTimer.setInterval(refreshMs);
    m_inboxTimer.setInterval(inboxMs);
    m_typingTimer.setInterval(typingMs);
    m_pruneTimer.setInterval(pruneMs);
}

void MessengerService::setClocks(std::function<qint64()> wallMs,
                                 std::function<qint64()> monotonicMs)
{
    m_wallClock = std::move(wallMs);
    m_monotonicClock = std::move(monotonicMs);
    m_history->setClock(m_wallClock);
}

void MessengerService::setDiskRetryInterval(int ms)
{
    m_inbox->setDiskRetryInterval(ms);
}

void MessengerService::setSetupRetryDelays(int firstMs, int longestMs, int soonMs)
{
    m_setup->setSetupRetryDelays(firstMs, longestMs, soonMs);
}

void MessengerService::setKeyRetryDelays(int firstMs, int longestMs)
{
    m_setup->setKeyRetryDelays(firstMs, longestMs);
}

void MessengerService::setResendDelays(int firstMs, int longestMs)
{
    m_resendDelay.setRange(firstMs, longestMs);
}

void MessengerService::setStillTryingAfter(int ms)
{
    m_stillTryingMs = ms;
}

void MessengerService::setEventSpacing(int ms)
{
    m_eventSpacingMs = ms;
    m_policyPace.setSpacing(ms);
    m_inboxPace.setSpacing(std::min(ms, kInboxEventSpacingMs));
    for (auto &[user, pace] : m_devicesPaces)
        pace->setSpacing(ms);
}

void MessengerService::setPaceTimers(std::function<EventPace::Timer(EventPace &)> make)
{
    m_paceTimers = std::move(make);
    m_policyPace.setTimer(m_paceTimers(m_policyPace));
    m_inboxPace.setTimer(m_paceTimers(m_inboxPace));
    for (auto &[user, pace] : m_devicesPaces)
        pace->setTimer(m_paceTimers(*pace));
}

bool MessengerService::eventFetchWaiting() const
{
    if (m_policyPace.waiting() || m_inboxPace.waiting())
        return true;
    return std::any_of(m_devicesPaces.cbegin(), m_devicesPaces.cend(),
                       [](const auto &entry) { return entry.second->waiting(); });
}

qint64 MessengerService::nowMs() const
{
    return m_wallClock ? m_wallClock() : QDateTime::currentMSecsSinceEpoch();
}

qint64 MessengerService::monotonicMs() const
{
    return m_monotonicClock ? m_monotonicClock() : processMonotonicMs();
}

QObject *MessengerService::messages() const
{
    return m_model;
}

QString MessengerService::sendLock() const
{
    if (!m_loaded)
        return QStringLiteral("loading");
    if (m_policy.accountBanned)
        return QStringLiteral("banned");
    if (!m_policy.enabled)
        return QStringLiteral("disabled");
    if (m_policy.ageBlocked)
        return QStringLiteral("age_blocked");
    if (!m_policy.ageConfirmed)
        return QStringLiteral("age_required");
    const QString setupError = m_setup->setupError();
    if (setupError == QLatin1String("too_many_devices"))
        return setupError;
    if (!m_setup->ready())
        return setupError.isEmpty() ? QStringLiteral("setting_up") : QStringLiteral("unreachable");
    if (m_policy.muted)
        return QStringLiteral("muted");
    return {};
}

bool MessengerService::transportReady() const
{
    return m_setup->ready();
}

bool MessengerService::receiving() const
{
    return m_inbox->busy() || m_inbox->storing();
}

bool MessengerService::settingUp() const
{
    return m_setup->settingUp();
}

QString MessengerService::setupError() const
{
    return m_setup->setupError();
}

bool MessengerService::keysMissing() const
{
    return m_setup->keysMissing();
}

QVariantList MessengerService::ownDevices() const
{
    return m_setup->ownDevices();
}

QString MessengerService::storageDir() const
{
    return ChatDeviceSetup::storageDirOf(m_ownUserId);
}

QString MessengerService::deviceId() const
{
    const MessengerCrypto *crypto = m_setup->crypto();
    return crypto ? crypto->deviceId() : QString();
}

bool MessengerService::waitingForDisk() const
{
    return m_inbox->waitsForDisk();
}

QString MessengerService::signOutError() const
{
    return m_signOut->leftText();
}

void MessengerService::setSignOutWait(int ms)
{
    m_signOut->setRemovalWait(ms);
}

// --- Requests ------------------------------------------------------------

void MessengerService::get(const QString &path, Reply callback)
{
    const int generation = m_generation;
    QPointer<MessengerService> self(this);
    ApiClient::instance().get(path, [self, generation, callback](bool ok, const QJsonObject &r) {
        if (!self || self->m_generation != generation)
            return;
        callback(ok, ok ? 200 : r.value(QLatin1String("_status")).toInt(), r);
    });
}

void MessengerService::post(const QString &path, const QJsonObject &body, Reply callback)
{
    const int generation = m_generation;
    QPointer<MessengerService> self(this);
    ApiClient::instance().post(
        path, body, [self, generation, callback](bool ok, const QJsonObject &r) {
            if (!self || self->m_generation != generation)
                return;
            callback(ok, ok ? 200 : r.value(QLatin1String("_status")).toInt(), r);
        });
}

void MessengerService::del(const QString &path, Done callback)
{
    const int generation = m_generation;
    QPointer<MessengerService> self(this);
    ApiClient::instance().del(path, [self, generation, callback](bool ok, const QJsonObject &) {
        if (!self || self->m_generation != generation)
            return;
        callback(ok);
    });
}

// --- Lifecycle -----------------------------------------------------------

void MessengerService::start()
{
    m_started = true;
    m_ownUserId = SessionManager::instance().userId();
    m_signOut->forgetText();
    // A device an earlier sign-out could not remove goes now; once it is
    // gone it may make room for this one.
    m_signOut->removeLeftDevice(m_ownUserId, [this] {
        if (m_started && m_setup->refusedForTooMany())
            m_setup->ensureSoon();
    });
    m_setup->start(m_ownUserId);
    m_inbox->setOwnUserId(m_ownUserId);
    refreshNow();
    m_refreshTimer.start();
    m_inboxTimer.start();
    m_pruneTimer.start();
}

void MessengerService::onTransportConnected()
{
    if (!m_started || m_channelCounted)
        return;
    m_channelCounted = true;
    refreshNow();
    fetchInbox();
    // The server answers again: a message that got no answer need not wait.
    m_deliveries.endWaits();
    pumpQueue();
}

void MessengerService::onTransportDown()
{
    m_channelCounted = false;
}

void MessengerService::stop()
{
    m_started = false;
    m_channelCounted = false;
    m_policyBusy = m_policyAgain = false;
    m_policyPace.reset();
    m_inboxPace.reset();
    m_devicesPaces.clear();
    m_devicesChanged.clear();
    m_refreshTimer.stop();
    m_inboxTimer.stop();
    m_typingTimer.stop();
    m_pruneTimer.stop();
    m_resendTimer.stop();
    m_stillTryingTimer.stop();
    ++m_generation;
    // The history first: a device file that counts an item as handled never
    // lies on disk without the message itself. While a received message
    // could not be written, the device file keeps the keys that open it when
    // it comes again.
    m_history->close();
    m_setup->stop(!m_inbox->holdsUnstored());
    m_inbox->reset();
    // The messages under way stay "sending" in their chats, as ones the
    // launcher was closed on.
    for (MessageDelivery *sending : std::exchange(m_sending, {})) {
        sending->cancel();
        sending->deleteLater();
    }
    m_deliveries.clear();
    m_refusedUnbound.clear();
    m_removalUntold = false;
    m_model->setUnsentReason({});
    m_peerTyping = false;
    m_peerReady = -1;
    // What the views showed of the history's and the retention's length
    // stays until the next policy.
    MessengerPolicy cleared;
    cleared.retentionDays = m_policy.retentionDays;
    cleared.historyHours = m_policy.historyHours;
    m_policy = cleared;
    m_loaded = false;
    m_filter = ChatFilter();
    Q_EMIT policyChanged();
    Q_EMIT readyChanged();
    Q_EMIT ownDevicesChanged();
    Q_EMIT peerChanged();
    closeChat();
}

void MessengerService::prepareSignOut(std::function<void()> done)
{
    const int userId = m_ownUserId;
    QString device = deviceId();
    // Not set up in this run (the policy, the age, a passing fault): the
    // device of the keys on disk may still be registered.
    if (device.isEmpty() && userId > 0)
        device = MessengerCrypto::storedDeviceId(storageDir(), userId);
    // Nothing of the chat may go on meanwhile, least of all a set-up that
    // registers the device again.
    stop();
    m_signOut->removeDevice(userId, device, std::move(done));
}

void MessengerService::onSignedOut()
{
    const int userId = m_ownUserId;
    stop();
    m_signOut->removeFolder(userId);
    m_ownUserId = 0;
    Q_EMIT unreadChanged();
}

// --- Policy and age ------------------------------------------------------

void MessengerService::refresh()
{
    // A request under way brings a policy as fresh as another would.
    if (!m_started || m_policyBusy)
        return;
    if (monotonicMs() - m_lastPolicyRequestAt < kPolicyThrottleMs)
        return;
    requestPolicy();
}

bool MessengerService::refreshNow()
{
    if (!m_started)
        return false;
    // The policy may have changed after the server read it for the request
    // under way: once more after its answer.
    if (m_policyBusy) {
        m_policyAgain = true;
        return true;
    }
    requestPolicy();
    return true;
}

void MessengerService::handleWsMessage(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("messenger_policy")) {
        m_policyPace.event();
    } else if (type == QLatin1String("messenger_inbox")) {
        m_inboxPace.event();
    } else if (type == QLatin1String("messenger_devices")) {
        const int userId = message.value(QLatin1String("user_id")).toInt();
        if (userId <= 0)
            return;
        // Whatever happens now, the next use of the list fetches it.
        m_setup->markStale(userId);
        m_inbox->listChanged(userId);
        const bool own = userId == m_ownUserId;
        const bool matters = own || userId == m_chatUserId || m_deliveries.awaits(userId);
        if (matters && (m_setup->ready() || (own && m_setup->refusedForTooMany())))
            devicesPace(userId).event();
    } else if (type == QLatin1String("messenger_delivered")) {
        const int peer = message.value(QLatin1String("to_user_id")).toInt();
        const QString id = message.value(QLatin1String("message_id")).toString();
        if (peer <= 0 || id.isEmpty())
            return;
        // The peer has it, whatever this side knew of it: not answered,
        // perhaps not sent, failed (a post that went out before the launcher
        // closed, or before an error).
        const auto deliverable = [](const ChatEntry &e) {
            return e.mine && e.state != QLatin1String("delivered");
        };
        const ChatEntry *sent = m_history->find(peer, id);
        const bool matched = sent && deliverable(*sent);
        m_deliveries.confirm(id);
        if (matched) {
            m_history->update(peer, id, [&deliverable](ChatEntry &e) {
                if (deliverable(e)) {
                    e.state = QStringLiteral("delivered");
                    e.error.clear();
                }
            });
        } else if (!sent) {
            // Sent from another computer of the account, whose copy for
            // this one is still on its way: the mark waits for it.
            m_history->keepDeliveredMark(peer, id);
        }
        // One that waits to go again for want of an answer has arrived: the
        // server answers, so what waits behind it need not wait either.
        if (m_deliveries.dropUnanswered(id)) {
            m_deliveries.endWaits();
            pumpQueue();
        }
    } else if (type == QLatin1String("typing")) {
        const int from = message.value(QLatin1String("from_user_id")).toInt();
        if (m_chatUserId > 0 && from == m_chatUserId) {
            m_peerTyping = true;
            m_typingTimer.start();
            Q_EMIT peerChanged();
        }
    }
}
