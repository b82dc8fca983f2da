/*
 * Keeps the account and the key that protects its stored form together: create() and open() first
 * close what was open, then either fill both or leave the device closed.
 */
#include "messenger/DeviceAccount.h"

bool DeviceAccount::create()
{
    close();
    m_account = CryptoBridge::newAccount();
    SecretBuffer key(kPickleKeyBytes);
    // The key is adopted only once it is filled; otherwise the member stays cleared and the size
    // check below fails.
    if (CryptoBridge::randomBytes(key.data(), key.size()))
        m_pickleKey = std::move(key);
    if (m_pickleKey.size() != kPickleKeyBytes || !m_account) {
        close();
        return false;
    }
    return true;
}

bool DeviceAccount::open(const SecretString &pickle, SecretBuffer pickleKey, bool fallbackPublished,
                         QString *error)
{
    close();
    // Moved in first, so that close() also wipes the key when the pickle does not open.
    m_pickleKey = std::move(pickleKey);
    m_account = CryptoBridge::unpickleAccount(pickle, m_pickleKey.view(), error);
    if (!m_account) {
        close();
        return false;
    }
    m_fallbackPublished = fallbackPublished;
    return true;
}

void DeviceAccount::close()
{
    m_account.reset();
    m_pickleKey.clear();
    m_fallbackPublished = false;
}

void DeviceAccount::markPublished()
{
    if (!m_account)
        return;
    CryptoBridge::markKeysPublished(m_account.get());
    m_fallbackPublished = true;
}

SecretString DeviceAccount::pickle() const
{
    return CryptoBridge::pickleAccount(m_account.get(), m_pickleKey.view());
}

SecretString DeviceAccount::pickle(const BridgeSession *session) const
{
    // Sessions share the account's key, so those pickled before a create() no longer open after
    // it.
    return CryptoBridge::pickleSession(session, m_pickleKey.view());
}

std::unique_ptr<BridgeSession> DeviceAccount::unpickle(const SecretString &sessionPickle) const
{
    return CryptoBridge::unpickleSession(sessionPickle, m_pickleKey.view());
}
