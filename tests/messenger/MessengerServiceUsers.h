#pragma once

#include "MessengerPeer.h"
#include "MessengerUsers.h"

#include "messenger/ChatEntry.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QTest>

#include <memory>

// The two users with this launcher's messenger service as `me`; the
// peer's computers are drivers in the test.
struct MessengerServiceUsers : MessengerUsers {
    std::unique_ptr<MessengerService> svc;

    void startService()
    {
        startUsers();
        svc = std::make_unique<MessengerService>();
        // The pace of the channel's announcements has tests of its own;
        // elsewhere each announcement is answered about at once.
        svc->setEventSpacing(kTestEventSpacingMs);
    }
    static constexpr int kTestEventSpacingMs = 20;
    void stopService()
    {
        svc.reset();
        dev.reset();
        dir.reset();
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
        QFile::remove(ChatSignOut::notesPath());
    }
    // Ready, and the start's own inbox round is over: a message a test has
    // the peer write afterwards comes with the test's round, not with that
    // one, however loaded the machine is.
    bool startReady()
    {
        svc->start();
        return QTest::qWaitFor([&] { return svc->transportReady() && !svc->receiving(); }, 15000);
    }
    std::unique_ptr<MessengerPeer> makePeer()
    {
        auto peer = std::make_unique<MessengerPeer>(dev->server(), peerId, dir->filePath("peer"));
        return peer->registerDevice() ? std::move(peer) : nullptr;
    }
};

inline const ChatEntry *lastEntry(MessengerService &s, int peer)
{
    const QList<ChatEntry> &list = s.history()->entries(peer);
    return list.isEmpty() ? nullptr : &list.last();
}
