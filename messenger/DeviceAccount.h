#pragma once

#include "messenger/CryptoBridge.h"
#include "messenger/SecretBuffer.h"

#include <QString>

#include <memory>

// This chat device's own keys: the Olm account, the pickle key under which
// the account and every session are stored, and whether a fallback key of
// the account was published. Without an account the device is not open.
class DeviceAccount {
public:
    static constexpr qsizetype kPickleKeyBytes = 32;

    DeviceAccount() = default;
    ~DeviceAccount() { close(); }
    DeviceAccount(const DeviceAccount &) = delete;
    DeviceAccount &operator=(const DeviceAccount &) = delete;

    bool isOpen() const { return bool(m_account); }
    BridgeAccount *get() { return m_account.get(); }
    const BridgeAccount *get() const { return m_account.get(); }
    const SecretBuffer &pickleKey() const { return m_pickleKey; }
    bool fallbackPublished() const { return m_fallbackPublished; }

    // A new account under a new random pickle key, nothing published yet;
    // false, and closed, without randomness.
    bool create();
    // The account the device file holds, under the key it holds; false, and
    // closed, with the bridge's text in `error` when it does not open.
    bool open(const SecretString &pickle, SecretBuffer pickleKey, bool fallbackPublished,
              QString *error);
    // Releases the account and wipes the pickle key.
    void close();

    // The account's current keys went out, a fallback key among them.
    void markPublished();

    SecretString pickle() const;
    SecretString pickle(const BridgeSession *session) const;
    // Null when the session pickle is damaged or not under this key.
    std::unique_ptr<BridgeSession> unpickle(const SecretString &sessionPickle) const;

private:
    SecretBuffer m_pickleKey;
    std::unique_ptr<BridgeAccount> m_account;
    bool m_fallbackPublished = false;
};
