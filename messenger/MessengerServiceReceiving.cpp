// Receiving: the inbox's receiver, and the notices in a chat.
#include "messenger/MessengerService.h"

#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatEntry.h"
#include "messenger/InboxReceiver.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"

// Returns true only when a fetch was begun; onDeviceReady() calls this again once the chat device
// is set up.
bool MessengerService::fetchInbox()
{
    if (!m_started)
        return false;
    if (m_setup->ready() && m_setup->crypto()) {
        m_inbox->fetch();
        return true;
    }
    m_inbox->storeHeld(); // a device set up again waits for them
    return false;
}

void MessengerService::onMessageArrived(int peer)
{
    // An arrived message ends the typing state, but only for the open chat, as m_peerTyping
    // belongs to that one alone.
    if (peer == m_chatUserId && m_peerTyping) {
        m_peerTyping = false;
        Q_EMIT peerChanged();
    }
    Q_EMIT messageArrived(peer);
}

void MessengerService::addNotice(int peer, const QString &notice, const QString &arg)
{
    // 0 stands for no open chat, so such a notice is dropped.
    if (peer <= 0)
        return;
    ChatEntry e;
    e.id = MessengerCrypto::newMessageId();
    e.kind = QStringLiteral("notice");
    e.at = nowMs();
    // A code such as "new_device", not a sentence to display.
    e.notice = notice;
    e.arg = arg;
    m_history->appendNotice(peer, e);
}
