#pragma once

#include "DevServerFixture.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatSignOut.h"
#include "messenger/MessengerCrypto.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// Two users who may chat, on a fresh in-process devserver: `me` signed in,
// `peerId` for a driver in the test, both with their age confirmed and no
// messenger folder (nor a note of what a sign-out left) from an earlier
// test.
struct MessengerUsers {
    std::unique_ptr<DevServerFixture> dev;
    std::unique_ptr<QTemporaryDir> dir;
    MessengerArea *area = nullptr;
    int me = 0;
    int peerId = 0;

    void startUsers()
    {
        dev = std::make_unique<DevServerFixture>();
        dir = std::make_unique<QTemporaryDir>();
        area = dev->server().area<MessengerArea>();
        area->setRequireFriends(false);
        peerId = dev->server().accounts().addUser("peer@x.test", "pw-peer-1234", "Peer").id;
        me = dev->signInNewUser("Me").id;
        area->setAgeConfirmed(me, true);
        area->setAgeConfirmed(peerId, true);
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
        QFile::remove(ChatSignOut::notesPath());
    }
};
