#pragma once

#include "messenger/SecretBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <memory>

struct e2ee_account;
struct e2ee_session;

// The launcher's side of the crypto bridge: owners for the bridge's two
// handles and one thin wrapper per bridge call that converts between Qt
// types and the C interface. Everything the bridge hands out is released
// through the bridge, which wipes it; pickles and plaintexts stay in
// buffers that wipe themselves (SecretString, SecretBuffer).

// Owns one account handle; released (and wiped) by the bridge on
// destruction. Held through one std::unique_ptr, never copied.
class BridgeAccount {
public:
    explicit BridgeAccount(e2ee_account *handle)
        : m_handle(handle)
    {
    }
    ~BridgeAccount();
    BridgeAccount(const BridgeAccount &) = delete;
    BridgeAccount &operator=(const BridgeAccount &) = delete;
    e2ee_account *handle() const { return m_handle; }

private:
    e2ee_account *m_handle;
};

// Owns one session handle, as BridgeAccount does.
class BridgeSession {
public:
    explicit BridgeSession(e2ee_session *handle)
        : m_handle(handle)
    {
    }
    ~BridgeSession();
    BridgeSession(const BridgeSession &) = delete;
    BridgeSession &operator=(const BridgeSession &) = delete;
    e2ee_session *handle() const { return m_handle; }

private:
    e2ee_session *m_handle;
};

namespace CryptoBridge {

// Wrappers with an error pointer store the bridge's text there on failure
// (empty when it gave none) and leave it untouched on success.

std::unique_ptr<BridgeAccount> newAccount();
QString curve25519Key(const BridgeAccount *account);
QString ed25519Key(const BridgeAccount *account);
// Key id -> key, in key id order; empty when the list is missing or unreadable.
QMap<QString, QString> oneTimeKeys(const BridgeAccount *account);
QMap<QString, QString> fallbackKey(const BridgeAccount *account);
void generateOneTimeKeys(BridgeAccount *account, int count);
void generateFallbackKey(BridgeAccount *account);
void markKeysPublished(BridgeAccount *account);
int maxOneTimeKeys(const BridgeAccount *account);
QString sign(const BridgeAccount *account, QByteArrayView message);
// Empty unless the key holds exactly 32 bytes.
SecretString pickleAccount(const BridgeAccount *account, QByteArrayView pickleKey);
std::unique_ptr<BridgeAccount> unpickleAccount(const SecretString &pickle, QByteArrayView pickleKey,
                                               QString *error = nullptr);

std::unique_ptr<BridgeSession> createOutbound(const BridgeAccount *account,
                                              const QString &theirIdentityKey,
                                              const QString &theirOneTimeKey,
                                              QString *error = nullptr);
std::unique_ptr<BridgeSession> createInbound(BridgeAccount *account,
                                             const QString &theirIdentityKey,
                                             const QString &prekeyMessage, QByteArray *plaintext,
                                             QString *error = nullptr);
bool matchesPrekey(const BridgeSession *session, const QString &prekeyMessage);
// The body (empty on failure); the type is stored only on success.
QString encrypt(BridgeSession *session, QByteArrayView plaintext, int *type,
                QString *error = nullptr);
bool decrypt(BridgeSession *session, int type, const QString &body, QByteArray *plaintext,
             QString *error = nullptr);
SecretString pickleSession(const BridgeSession *session, QByteArrayView pickleKey);
std::unique_ptr<BridgeSession> unpickleSession(const SecretString &pickle, QByteArrayView pickleKey,
                                               QString *error = nullptr);

bool verify(const QString &publicKey, QByteArrayView message, const QString &signature);
QByteArray historySeal(QByteArrayView key, QByteArrayView plaintext);
bool historyOpen(QByteArrayView key, QByteArrayView blob, QByteArray *plaintext);
bool randomBytes(void *buffer, qsizetype count);
QString version();

} // namespace CryptoBridge
