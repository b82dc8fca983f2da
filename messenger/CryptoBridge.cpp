/*
 * Wraps the C functions of e2ee.h in Qt types and owning objects. Arguments go out as raw
 * pointers; texts and buffers that come back are copied and released by the take helpers, while
 * handles go to BridgeAccount or BridgeSession, which free them. Failure shows as null, false or
 * an empty value, with the bridge's message in `error` where a function has that parameter.
 * Accounts and sessions are stored as pickles, sealed and opened through one shared pair of
 * templates.
 */
#include "messenger/CryptoBridge.h"

#include "crypto-bridge/e2ee.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The length of pickle and history keys. The bridge gets a key as a bare pointer, so the length
// has to be checked on this side.
constexpr qsizetype kKeyBytes = 32;

// The size is lost here: call this only after comparing it with kKeyBytes, or the bridge may read
// past the end.
const std::uint8_t *keyBytes(QByteArrayView key)
{
    return reinterpret_cast<const std::uint8_t *>(key.data());
}

const std::uint8_t *bytesOf(QByteArrayView data)
{
    return reinterpret_cast<const std::uint8_t *>(data.data());
}

// Takes a text handed out by the bridge and releases it.
QString takeText(char *text)
{
    if (!text)
        return {};
    const QString result = QString::fromUtf8(text);
    // The copy is made first, as the pointer is dead after this. The memory is the bridge's, so
    // the bridge has to release it.
    e2ee_string_free(text);
    return result;
}

// Like takeText, but the text goes straight into a SecretString, with no QString in between to
// keep a second copy.
SecretString takeSecretText(char *text)
{
    if (!text)
        return {};
    SecretString result(text);
    e2ee_string_free(text);
    return result;
}

// Copies a bridge buffer into a fresh array of its own and releases it.
QByteArray takeBytes(std::uint8_t *bytes, std::size_t size)
{
    QByteArray result(reinterpret_cast<const char *>(bytes), qsizetype(size));
    e2ee_bytes_free(bytes, size);
    return result;
}

// The message is taken even when the caller wants none, since it would otherwise never be
// released.
void storeError(QString *error, char *text)
{
    const QString message = takeText(text);
    if (error)
        *error = message;
}

// Text that is not a JSON object gives an empty map, and a value that is not a string becomes an
// empty one.
QMap<QString, QString> keyMap(char *text)
{
    QMap<QString, QString> keys;
    const QJsonObject object = QJsonDocument::fromJson(takeText(text).toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key(), it.value().toString());
    return keys;
}

// The result is a temporary. The constData() pointers taken from it below hold until the end of
// the full bridge call and must not be kept longer.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Bytes the bridge opened, for the caller or else wiped.
void handOver(QByteArray opened, QByteArray *plaintext)
{
    // Callers pass the result of takeBytes straight in, so no other array here shares the bytes
    // that are moved out or wiped.
    if (plaintext)
        *plaintext = std::move(opened);
    else
        wipeBytes(opened);
}

// The owner of a handle the bridge made, or null with the bridge's error.
template <typename Owner, typename Handle>
std::unique_ptr<Owner> ownerOf(Handle *handle, char *failure, QString *error)
{
    // The failure text is looked at only when there is no handle.
    if (!handle) {
        storeError(error, failure);
        return nullptr;
    }
    return std::make_unique<Owner>(handle);
}

// Accounts and sessions pickle alike, each with its own pair of bridge
// calls.
template <typename Owner, typename Handle>
SecretString pickleWith(char *(*pickle)(Handle *, const std::uint8_t *), const Owner *owner,
                        QByteArrayView pickleKey)
{
    // There is no error text on this way: an empty result stands for a missing owner, a key of the
    // wrong length or a refusal by the bridge.
    if (!owner || pickleKey.size() != kKeyBytes)
        return {};
    return takeSecretText(pickle(owner->handle(), keyBytes(pickleKey)));
}

template <typename Owner, typename Handle>
std::unique_ptr<Owner>
unpickleWith(Handle *(*unpickle)(const char *, const std::uint8_t *, char **),
             const SecretString &pickle, QByteArrayView pickleKey, QString *error)
{
    // The bridge is not called with a wrong key, so the message has to come from here.
    if (pickleKey.size() != kKeyBytes) {
        if (error)
            *error = QStringLiteral("pickle key must be 32 bytes");
        return nullptr;
    }
    char *failure = nullptr;
    Handle *handle = unpickle(pickle.c_str(), keyBytes(pickleKey), &failure);
    return ownerOf<Owner>(handle, failure, error);
}

} // namespace

// The handle ends with its owner, so a pointer obtained from handle() must not be used after that.
BridgeAccount::~BridgeAccount()
{
    e2ee_account_free(m_handle);
}

BridgeSession::~BridgeSession()
{
    e2ee_session_free(m_handle);
}

namespace CryptoBridge {

std::unique_ptr<BridgeAccount> newAccount()
{
    e2ee_account *handle = e2ee_account_new();
    return handle ? std::make_unique<BridgeAccount>(handle) : nullptr;
}

QString curve25519Key(const BridgeAccount *account)
{
    return account ? takeText(e2ee_account_curve25519_key(account->handle())) : QString();
}

QString ed25519Key(const BridgeAccount *account)
{
    return account ? takeText(e2ee_account_ed25519_key(account->handle())) : QString();
}

// An empty map can mean no account as well as no keys.
QMap<QString, QString> oneTimeKeys(const BridgeAccount *account)
{
    return account ? keyMap(e2ee_account_one_time_keys(account->handle()))
                   : QMap<QString, QString>();
}

QMap<QString, QString> fallbackKey(const BridgeAccount *account)
{
    return account ? keyMap(e2ee_account_fallback_key(account->handle()))
                   : QMap<QString, QString>();
}

// A count of zero or less is ignored. Converted to size_t, -1 would ask for the largest number
// there is.
void generateOneTimeKeys(BridgeAccount *account, int count)
{
    if (account && count > 0)
        e2ee_account_generate_one_time_keys(account->handle(), std::size_t(count));
}

void generateFallbackKey(BridgeAccount *account)
{
    if (account)
        e2ee_account_generate_fallback_key(account->handle());
}

void markKeysPublished(BridgeAccount *account)
{
    if (account)
        e2ee_account_mark_keys_published(account->handle());
}

int maxOneTimeKeys(const BridgeAccount *account)
{
    return account ? int(e2ee_account_max_one_time_keys(account->handle())) : 0;
}

QString sign(const BridgeAccount *account, QByteArrayView message)
{
    if (!account)
        return {};
    return takeText(
        e2ee_account_sign(account->handle(), bytesOf(message), std::size_t(message.size())));
}

SecretString pickleAccount(const BridgeAccount *account, QByteArrayView pickleKey)
{
    return pickleWith(e2ee_account_pickle, account, pickleKey);
}

std::unique_ptr<BridgeAccount> unpickleAccount(const SecretString &pickle, QByteArrayView pickleKey,
                                               QString *error)
{
    return unpickleWith<BridgeAccount>(e2ee_account_unpickle, pickle, pickleKey, error);
}

std::unique_ptr<BridgeSession> createOutbound(const BridgeAccount *account,
                                              const QString &theirIdentityKey,
                                              const QString &theirOneTimeKey, QString *error)
{
    // Stays null unless the bridge sets it, and takeText accepts null. A missing account is passed
    // on as a null handle rather than caught here.
    char *failure = nullptr;
    e2ee_session *handle = e2ee_session_create_outbound(
        account ? account->handle() : nullptr, utf8(theirIdentityKey).constData(),
        utf8(theirOneTimeKey).constData(), &failure);
    return ownerOf<BridgeSession>(handle, failure, error);
}

std::unique_ptr<BridgeSession> createInbound(BridgeAccount *account,
                                             const QString &theirIdentityKey,
                                             const QString &prekeyMessage, QByteArray *plaintext,
                                             QString *error)
{
    char *failure = nullptr;
    std::uint8_t *out = nullptr;
    std::size_t outSize = 0;
    e2ee_session *handle = e2ee_session_create_inbound(
        account ? account->handle() : nullptr, utf8(theirIdentityKey).constData(),
        utf8(prekeyMessage).constData(), &out, &outSize, &failure);
    // One call yields both the session and the text of its first message. The buffer is taken only
    // if there is a handle; on failure `plaintext` is left as it was.
    if (handle)
        handOver(takeBytes(out, outSize), plaintext);
    return ownerOf<BridgeSession>(handle, failure, error);
}

// Only an answer of exactly 1 is a match; any other value reads as no match.
bool matchesPrekey(const BridgeSession *session, const QString &prekeyMessage)
{
    return session &&
           e2ee_session_matches_prekey(session->handle(), utf8(prekeyMessage).constData()) == 1;
}

QString encrypt(BridgeSession *session, QByteArrayView plaintext, int *type, QString *error)
{
    char *failure = nullptr;
    std::uint32_t messageType = 0;
    char *body = e2ee_session_encrypt(session ? session->handle() : nullptr, bytesOf(plaintext),
                                      std::size_t(plaintext.size()), &messageType, &failure);
    // On failure `type` is not written, so the caller has to look at the returned text before
    // using it.
    if (!body) {
        storeError(error, failure);
        return {};
    }
    if (type)
        *type = int(messageType);
    return takeText(body);
}

bool decrypt(BridgeSession *session, int type, const QString &body, QByteArray *plaintext,
             QString *error)
{
    // A negative type must not wrap around into a valid one.
    const std::uint32_t messageType = type < 0 ? 2u : std::uint32_t(type);
    char *failure = nullptr;
    std::uint8_t *out = nullptr;
    std::size_t outSize = 0;
    // Zero means success here, unlike the checks that answer 1. After a failure `plaintext` keeps
    // its old content.
    if (e2ee_session_decrypt(session ? session->handle() : nullptr, messageType,
                             utf8(body).constData(), &out, &outSize, &failure) != 0) {
        storeError(error, failure);
        return false;
    }
    handOver(takeBytes(out, outSize), plaintext);
    return true;
}

SecretString pickleSession(const BridgeSession *session, QByteArrayView pickleKey)
{
    return pickleWith(e2ee_session_pickle, session, pickleKey);
}

std::unique_ptr<BridgeSession> unpickleSession(const SecretString &pickle, QByteArrayView pickleKey,
                                               QString *error)
{
    return unpickleWith<BridgeSession>(e2ee_session_unpickle, pickle, pickleKey, error);
}

// Any answer but 1 counts as not verified, so an error cannot pass for a valid signature.
bool verify(const QString &publicKey, QByteArrayView message, const QString &signature)
{
    return e2ee_ed25519_verify(utf8(publicKey).constData(), bytesOf(message),
                               std::size_t(message.size()), utf8(signature).constData()) == 1;
}

// An empty result is the only sign of failure, be it a key of the wrong length or a refusal by the
// bridge; it must not be stored as a sealed blob.
QByteArray historySeal(QByteArrayView key, QByteArrayView plaintext)
{
    if (key.size() != kKeyBytes)
        return {};
    std::uint8_t *blob = nullptr;
    std::size_t size = 0;
    if (e2ee_history_seal(keyBytes(key), bytesOf(plaintext), std::size_t(plaintext.size()), &blob,
                          &size) != 0)
        return {};
    return takeBytes(blob, size);
}

// Success is reported apart from the bytes, so an opened text that is empty differs from one that
// could not be opened.
bool historyOpen(QByteArrayView key, QByteArrayView blob, QByteArray *plaintext)
{
    if (key.size() != kKeyBytes)
        return false;
    std::uint8_t *out = nullptr;
    std::size_t size = 0;
    if (e2ee_history_open(keyBytes(key), bytesOf(blob), std::size_t(blob.size()), &out, &size) != 0)
        return false;
    handOver(takeBytes(out, size), plaintext);
    return true;
}

// False for a count of zero or less, which would turn into a huge size if negative. The buffer may
// be used only after true.
bool randomBytes(void *buffer, qsizetype count)
{
    return count > 0 &&
           e2ee_random_bytes(static_cast<std::uint8_t *>(buffer), std::size_t(count)) == 0;
}

QString version()
{
    // Copied but not released, unlike the texts that go through takeText.
    return QString::fromUtf8(e2ee_version());
}

} // namespace CryptoBridge
