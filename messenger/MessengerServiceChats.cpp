// The open chat and its history as the views see them: opening and closing,
// unread counts, how long history is kept, reports and the text checks.
#include "messenger/MessengerService.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/SafeUrl.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatMessageModel.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"

#include <QUrl>

void MessengerService::openChat(int userId)
{
    if (userId <= 0)
        return;
    if (userId != m_chatUserId) {
        m_chatUserId = userId;
        m_model->setPeer(userId);
        m_peerTyping = false;
        m_peerReady = -1;
        Q_EMIT peerChanged();
        Q_EMIT chatUserIdChanged();
        if (m_removalUntold && m_history->isOpen()) {
            addNotice(userId, QStringLiteral("device_removed"));
            m_removalUntold = false;
        }
        refresh();
        if (m_setup->ready())
            m_setup->fetchDevices(userId, {});
    }
    // A set-up that failed may work now (a device removed elsewhere, the
    // server back); a short wait after the last attempt keeps a burst of
    // choices from hammering the server.
    m_setup->ensureSoon();
    // Also for the chat already open: choosing it again while its strip is
    // closed must bring the strip back into view.
    Q_EMIT chatRequested(userId);
}

void MessengerService::closeChat()
{
    if (m_chatUserId == 0)
        return;
    m_chatUserId = 0;
    m_model->setPeer(0);
    m_peerTyping = false;
    Q_EMIT peerChanged();
    Q_EMIT chatUserIdChanged();
}

void MessengerService::markRead()
{
    if (m_chatUserId > 0)
        m_history->markRead(m_chatUserId);
}

QVariantMap MessengerService::unread() const
{
    QVariantMap map;
    const QHash<int, int> counts = m_history->unreadCounts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!m_chatOpenable || m_chatOpenable(it.key()))
            map.insert(QString::number(it.key()), it.value());
    }
    return map;
}

int MessengerService::unreadTotal() const
{
    int total = 0;
    const QHash<int, int> counts = m_history->unreadCounts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!m_chatOpenable || m_chatOpenable(it.key()))
            total += it.value();
    }
    return total;
}

void MessengerService::setChatOpenable(std::function<bool(int)> openable)
{
    m_chatOpenable = std::move(openable);
    Q_EMIT unreadChanged();
}

void MessengerService::chatOpenableChanged()
{
    if (!m_history->unreadCounts().isEmpty())
        Q_EMIT unreadChanged();
}

bool MessengerService::hasLocalHistory() const
{
    return m_history->hasLocalHistory() ||
           (m_ownUserId >= 1 && MessengerHistory::hasChatFiles(storageDir()));
}

int MessengerService::historyChoice() const
{
    return Config::instance().messengerHistoryHours();
}

int MessengerService::historyHours() const
{
    return effectiveHistoryHours(historyChoice(), m_policy.historyHours);
}

void MessengerService::setHistoryHours(int hours)
{
    Config::instance().setMessengerHistoryHours(hours < m_policy.historyHours ? hours : 0);
    Q_EMIT historyChanged();
    pruneHistory();
}

void MessengerService::pruneHistory()
{
    const int removed = m_history->prune(qint64(historyHours()) * 3600000);
    if (removed > 0)
        logInfo(
            QStringLiteral("Messenger: %1 old message(s) removed from the history").arg(removed));
}

void MessengerService::report(const QString &messageId, const QString &reason, const QString &note)
{
    const int peer = m_chatUserId;
    const ChatEntry *found = peer > 0 ? m_history->find(peer, messageId) : nullptr;
    if (!found || found->mine || found->fk.isEmpty()) {
        Q_EMIT reportFinished(false, false, QStringLiteral("not_reportable"));
        return;
    }
    const QJsonObject body{
        {QStringLiteral("message_id"), messageId},  {QStringLiteral("reported_user_id"), peer},
        {QStringLiteral("reason"), reason},         {QStringLiteral("note"), note.left(500)},
        {QStringLiteral("body"), found->raw},       {QStringLiteral("sent_at"), double(found->ts)},
        {QStringLiteral("franking_key"), found->fk}};
    post(QStringLiteral("/api/messenger/report"), body,
         [this, peer, messageId](bool ok, int status, const QJsonObject &r) {
             if (ok) {
                 m_history->update(peer, messageId, [](ChatEntry &e) { e.reported = true; });
                 m_history->flushAsync();
             }
             Q_EMIT reportFinished(ok, r.value(QLatin1String("verified")).toBool(false),
                                   ok ? QString() : messengerErrorCode(r, status));
         });
}

QVariantMap MessengerService::checkMessage(const QString &text, const QString &linkMarker) const
{
    const QString t = text.trimmed();
    const FilterMatch match = m_filter.match(t);
    const StrippedText stripped = m_filter.stripLinks(t, linkMarker);
    const bool empty = t.isEmpty();
    // The length that counts is that of the text that would be sent.
    const bool tooLong = stripped.text.size() > kMaxLength;
    QVariantMap map;
    map.insert(QStringLiteral("empty"), empty);
    map.insert(QStringLiteral("tooLong"), tooLong);
    map.insert(QStringLiteral("blocked"), match.blocked);
    map.insert(QStringLiteral("flagged"), match.flagged);
    map.insert(QStringLiteral("removedLinks"), stripped.removedLinks);
    map.insert(QStringLiteral("text"), stripped.text);
    map.insert(QStringLiteral("canSend"),
               available() && !empty && !tooLong && match.blocked.isEmpty());
    // The count the limit is judged on, so a view that shows it never
    // counts differently from the service.
    map.insert(QStringLiteral("length"), int(stripped.text.size()));
    return map;
}

QString MessengerService::richText(const QString &body) const
{
    return m_filter.richText(body);
}

bool MessengerService::openLink(const QString &url) const
{
    const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    if (host.isEmpty() || !m_filter.isAllowedHost(host))
        return false;
    SafeUrl gate;
    return gate.openWebLink(url);
}

// --- Channel messages ------------------------------------------------------
