/*
 * Keeps one user's messenger device (its id, account keys, sessions, known devices, handled item
 * ids and repair times) in memory and in an encrypted device.bin. Loading opens the file, checks
 * version and user, and fills the member stores from its JSON; saving builds the same JSON from
 * those stores, seals it and replaces the file atomically. Changes made in between live in memory
 * until save() runs. Saving needs an open account, so a load has to come first. The static
 * functions beside this handle the user's folder, base64, chat history sealing and random bytes.
 */
#include "messenger/MessengerCrypto.h"

#include "core/Log.h"
#include "core/StoredCredentials.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerConstants.h"
#include "messenger/SecretJson.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "platform/FolderRemoval.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// Random bytes in a new device id; written as hex they give 20 characters.
constexpr int kDeviceIdBytes = 10;

SecretString secretText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return SecretString(bytes.constData(), std::size_t(bytes.size()));
}

// A missing value and one of another type both read as an empty string, so callers test only for
// emptiness.
QString plainText(const SecretJson &value)
{
    if (!value.is_string())
        return {};
    const auto &text = value.get_ref<const SecretString &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Never throws on a wrong shape: a non-object or an absent name yields a shared null value, which
// the readers below turn into 0 or an empty string. Otherwise the result refers into `object` and
// is valid only as long as that is.
const SecretJson &member(const SecretJson &object, const char *name)
{
    static const SecretJson missing;
    if (!object.is_object())
        return missing;
    const auto it = object.find(name);
    return it == object.end() ? missing : *it;
}

// Integers as the file's readers expect them: a missing, non-numeric or
// fractional value counts as 0.
int integerOf(const SecretJson &value)
{
    // 3.0 reads as 3, while 3.5 and 3000000000 read as 0. The range is checked before the cast,
    // which would be undefined for a value an int cannot hold.
    if (!value.is_number())
        return 0;
    const double number = value.get<double>();
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return int(number);
}

// Millisecond times and item ids: read as doubles and truncated.
qint64 truncatedOf(const SecretJson &value)
{
    // 12.9 reads as 12. The bound of 9.0e18 lies just below the largest qint64 (about 9.22e18), so
    // the cast is always defined. Going through a double keeps whole numbers exact up to 2^53.
    if (!value.is_number())
        return 0;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18)
        return 0;
    return qint64(number);
}

// Strict base64: the standard alphabet, "=" only as correct final padding,
// no foreign character, no left-over bits.
bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Accepts text with correct padding or with none at all, and writes `*out` only on success. `kept`
// counts the characters before the first "=": for "QUI=" it is 3 with one pad, and 3 % 4 equals 4
// - 1, so it passes; "QUI==" fails because its length is not a multiple of 4.
bool decodeStrictBase64(const char *text, std::size_t size, SecretBuffer *out)
{
    std::size_t kept = size;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '=') {
            kept = i;
            break;
        }
    }
    if (kept != size) {
        const std::size_t pads = size - kept;
        if (size % 4 != 0 || pads > 2 || (pads == 2 && text[kept + 1] != '=') ||
            kept % 4 != 4 - pads)
            return false;
    }
    // libsodium 1.0.18 maps some bytes above 0x7f to alphabet characters
    // (its decoder reads them as negative numbers), so the alphabet is
    // checked here first.
    if (!std::all_of(text, text + kept, isBase64Character))
        return false;
    // Three bytes per full group plus three for a partial one, so 43 characters get 33 bytes of
    // room for the 32 they hold. `length` then gives the true size.
    SecretBuffer decoded(qsizetype(kept / 4 * 3 + 3));
    std::size_t length = 0;
    // With no end pointer passed, libsodium reports an error when it stops before the end of the
    // text, and it also refuses non-zero left-over bits. Padding was cut off above, hence the
    // variant without it.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(decoded.data()),
                          std::size_t(decoded.size()), text, kept, nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
        return false;
    *out = SecretBuffer(decoded.constData(), qsizetype(length));
    return true;
}

SecretString encodeBase64(const char *bytes, std::size_t size)
{
    // The macro's length includes the terminating zero: 32 bytes need 43 characters and so 44
    // places. The resize below drops that zero again.
    SecretString text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
                      '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char *>(bytes),
                      size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

} // namespace

MessengerCrypto::MessengerCrypto(const QString &dir, int userId)
    : dir(dir)
    , userId(userId)
{
}

MessengerCrypto::~MessengerCrypto()
{
    m_account.close();
    m_repairs.clear();
    m_handled.clear();
    m_devices.clear();
    m_sessions.clear();
}

// writeDeviceFile() builds the same name from its own folder argument; the two must stay equal, or
// a saved device would not be found by the next load.
QString MessengerCrypto::devicePath() const
{
    return dir + QStringLiteral("/device.bin");
}

// Each user's folder lies directly in here and is named by the user id; removeUserFolder() refuses
// a folder placed or named otherwise.
QString MessengerCrypto::storageRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/messenger");
}

// Leaves m_deviceId alone; loadFile() and forgetAccount() set it themselves.
void MessengerCrypto::reset()
{
    m_registration.clear();
    m_account.close();
    m_sessions.clear();
    m_devices.clear();
    m_handled.clear();
    m_repairs.clear();
}

// Lets callers pass no `failure`, since loadFile() writes to it unconditionally, and makes sure
// that a success reports None.
bool MessengerCrypto::load(QString *error, LoadFailure *failure)
{
    LoadFailure kind = LoadFailure::None;
    const bool loaded = loadFile(error, &kind);
    if (failure)
        *failure = loaded ? LoadFailure::None : kind;
    return loaded;
}

// Has a side effect when there is no device file: it creates a new device and writes it. Failures
// of randomness, reading, writing or the protection secret are Transient, as the stored device may
// still be good; contents that do not open or do not fit are Definite.
bool MessengerCrypto::loadFile(QString *error, LoadFailure *failure)
{
    reset();
    const QString path = devicePath();
    // Closing the account matters for the file: sealedState() gives nothing without an open
    // account, so a save() after such a failure cannot overwrite device.bin with half-loaded
    // state.
    auto fail = [&](const QString &text, LoadFailure kind) {
        if (error)
            *error = text;
        *failure = kind;
        m_account.close();
        return false;
    };

    if (!QFileInfo::exists(path)) {
        SecretBuffer id(kDeviceIdBytes);
        m_deviceId = CryptoBridge::randomBytes(id.data(), id.size())
                         ? QString::fromLatin1(id.rawBytes().toHex().toUpper())
                         : QString();
        if (m_deviceId.isEmpty() || !m_account.create()) {
            m_deviceId.clear();
            return fail(QStringLiteral("no randomness"), LoadFailure::Transient);
        }
        // The new device is on disk before the load reports success, so a later start finds the
        // same id and keys. save() has already filled in `error`.
        if (!save(error)) {
            *failure = LoadFailure::Transient;
            return false;
        }
        return true;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + path, LoadFailure::Transient);
    const QByteArray blob = file.readAll();
    file.close();

    DataProtection::UnprotectResult outcome = DataProtection::UnprotectResult::DoesNotOpen;
    QByteArray plaintext = unprotectForPurpose(blob, messengerDevicePurpose, &outcome);
    if (outcome == DataProtection::UnprotectResult::SecretUnavailable)
        return fail(QStringLiteral("cannot read the protection secret ") +
                        DataProtection::secretFilePath(),
                    LoadFailure::Transient);
    if (outcome != DataProtection::UnprotectResult::Opened)
        return fail(QStringLiteral("device.bin belongs to another user account or computer"),
                    LoadFailure::Definite);

    // Parsing without exceptions gives a discarded value for broken text. That becomes an empty
    // object below, whose version reads as 0, so it ends in the format check like any unknown
    // file.
    SecretJson state = SecretJson::parse(plaintext.constData(),
                                         plaintext.constData() + plaintext.size(), nullptr, false);
    wipeBytes(plaintext);
    if (!state.is_object())
        state = SecretJson::object();

    // The id inside the file is compared too, so a device.bin moved over from another user's
    // folder is refused even though it decrypts.
    if (integerOf(member(state, "v")) != 1 || integerOf(member(state, "user_id")) != userId)
        return fail(QStringLiteral("device.bin has an unknown format or belongs to another user"),
                    LoadFailure::Definite);

    m_deviceId = plainText(member(state, "device_id"));
    const SecretJson &keyText = member(state, "pickle_key");
    // Stays empty when the stored key is absent or malformed; m_account.open() then decides with
    // that empty key.
    SecretBuffer key;
    if (keyText.is_string()) {
        const auto &text = keyText.get_ref<const SecretString &>();
        decodeStrictBase64(text.data(), text.size(), &key);
    }
    const SecretJson &published = member(state, "fallback_published");
    const SecretJson &accountPickle = member(state, "account");
    QString unpickleError;
    const bool opened = m_account.open(
        accountPickle.is_string() ? accountPickle.get_ref<const SecretString &>() : SecretString(),
        std::move(key), published.is_boolean() && published.get<bool>(), &unpickleError);
    // An account that opens is still refused when the file has no device id.
    if (!opened || m_deviceId.isEmpty()) {
        if (opened)
            unpickleError.clear();
        return fail(QStringLiteral("account: ") + unpickleError, LoadFailure::Definite);
    }

    // Needs the account opened above, which does the unpickling. An entry that cannot be read is
    // skipped and the rest still load; the next save() then leaves it out of the file for good.
    const SecretJson &storedSessions = member(state, "sessions");
    if (storedSessions.is_array()) {
        for (const SecretJson &entry : storedSessions) {
            const SecretJson &pickle = member(entry, "pickle");
            if (!pickle.is_string())
                continue;
            auto session = m_account.unpickle(pickle.get_ref<const SecretString &>());
            if (!session)
                continue;
            m_sessions.restore(plainText(member(entry, "curve")),
                               {std::move(session), truncatedOf(member(entry, "last_used")),
                                truncatedOf(member(entry, "created"))});
        }
    }

    const SecretJson &storedDevices = member(state, "devices");
    if (storedDevices.is_array()) {
        for (const SecretJson &entry : storedDevices) {
            m_devices.restore({integerOf(member(entry, "user_id")),
                               plainText(member(entry, "device_id")),
                               plainText(member(entry, "curve")), plainText(member(entry, "ed"))});
        }
    }
    // A user with an empty device list has no entry under "devices", so only this list keeps such
    // a user known across a restart.
    const SecretJson &knownUsers = member(state, "known_users");
    if (knownUsers.is_array()) {
        for (const SecretJson &user : knownUsers)
            m_devices.restoreUser(integerOf(user));
    }
    const SecretJson &storedProcessed = member(state, "processed");
    if (storedProcessed.is_array()) {
        for (const SecretJson &id : storedProcessed)
            m_handled.restore(truncatedOf(id));
    }
    // Added later; files without it read as before.
    m_registration = plainText(member(state, "registration"));
    const SecretJson &storedRepairs = member(state, "repairs");
    if (storedRepairs.is_object()) {
        for (auto it = storedRepairs.begin(); it != storedRepairs.end(); ++it)
            m_repairs.restore(QString::fromUtf8(it.key().data(), qsizetype(it.key().size())),
                              truncatedOf(it.value()));
    }
    return true;
}

// When sealing gives nothing, no write is attempted and the existing file stays as it is. Without
// an open account it returns false with `error` untouched.
bool MessengerCrypto::save(QString *error)
{
    QByteArray blob = sealedState(error);
    const bool written = !blob.isEmpty() && writeDeviceFile(dir, blob, error);
    wipeBytes(blob);
    return written;
}

// Builds the file's contents without touching the disk. The member names and types must match what
// loadFile() reads, because a name it does not find counts silently as 0, empty or false. An empty
// result means a closed account or failed sealing.
QByteArray MessengerCrypto::sealedState(QString *error) const
{
    if (!m_account.isOpen())
        return {};
    SecretJson state = SecretJson::object();
    state["v"] = 1;
    state["user_id"] = userId;
    state["device_id"] = secretText(m_deviceId);
    const SecretBuffer &pickleKey = m_account.pickleKey();
    state["pickle_key"] = encodeBase64(pickleKey.constData(), std::size_t(pickleKey.size()));
    state["account"] = m_account.pickle();
    state["fallback_published"] = m_account.fallbackPublished();
    SecretJson storedSessions = SecretJson::array();
    // One key may have several sessions; they are flattened into a single list in which each entry
    // repeats its key.
    for (const auto &[curve, entries] : m_sessions.byKey()) {
        for (const SessionStore::Entry &entry : entries) {
            SecretJson session = SecretJson::object();
            session["curve"] = secretText(curve);
            session["pickle"] = m_account.pickle(entry.session.get());
            session["last_used"] = entry.lastUsed;
            session["created"] = entry.created;
            storedSessions.push_back(std::move(session));
        }
    }
    state["sessions"] = std::move(storedSessions);
    SecretJson storedDevices = SecretJson::array();
    SecretJson knownUsers = SecretJson::array();
    const auto &users = m_devices.byUser();
    for (auto user = users.cbegin(); user != users.cend(); ++user) {
        knownUsers.push_back(user.key());
        for (const Device &device : user.value()) {
            SecretJson entry = SecretJson::object();
            entry["user_id"] = device.userId;
            entry["device_id"] = secretText(device.deviceId);
            entry["curve"] = secretText(device.curve);
            entry["ed"] = secretText(device.ed);
            storedDevices.push_back(std::move(entry));
        }
    }
    state["devices"] = std::move(storedDevices);
    state["known_users"] = std::move(knownUsers);
    SecretJson storedProcessed = SecretJson::array();
    for (qint64 id : m_handled.ids())
        storedProcessed.push_back(id);
    state["processed"] = std::move(storedProcessed);
    // Left out while no registration is bound; loading then gives an empty mark, and the next
    // bindRegistration() counts as the first one.
    if (!m_registration.isEmpty())
        state["registration"] = secretText(m_registration);
    SecretJson storedRepairs = SecretJson::object();
    const auto &repairs = m_repairs.byDevice();
    for (auto it = repairs.cbegin(); it != repairs.cend(); ++it)
        storedRepairs[secretText(it.key())] = it.value();
    state["repairs"] = std::move(storedRepairs);

    // From here the order matters: the JSON tree is released once its text exists, and
    // fromRawData() makes no copy, so `serialised` must stay untouched until protectForPurpose()
    // has returned. Clearing alone would keep the buffer, hence shrink_to_fit() after it.
    SecretString serialised = state.dump();
    state = SecretJson();
    const QByteArray blob =
        protectForPurpose(QByteArray::fromRawData(serialised.data(), qsizetype(serialised.size())),
                          messengerDevicePurpose);
    serialised.clear();
    serialised.shrink_to_fit();
    if (blob.isEmpty() && error)
        *error = QStringLiteral("DPAPI failed");
    return blob;
}

// Depends only on its arguments, not on a loaded device. The folder is made private before the
// file goes in. The commit hook is reached with false ahead of the replacement and with true only
// after the whole write succeeded.
bool MessengerCrypto::writeDeviceFile(const QString &folder, const QByteArray &blob, QString *error)
{
    const QString path = folder + QStringLiteral("/device.bin");
    AtomicWriteOptions options;
    options.ownerOnly = true;
    options.beforeReplace = [path] { CommitHook::reach(path, false); };
    FileWriteError failure;
    if (!makePrivateFolder(folder) || !writeFileAtomically(path, blob, &failure, options)) {
        logWarning(QStringLiteral("Messenger: cannot write the device file: ") +
                   describeWriteFailure(path, failure));
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    CommitHook::reach(path, true);
    return true;
}

// The account is closed before the folder goes, so a later save() without a new load writes
// nothing and cannot bring the folder back. A failed removal is logged by removeUserFolder() but
// not reported to the caller.
void MessengerCrypto::forgetAccount()
{
    reset();
    m_deviceId.clear();
    if (!dir.isEmpty())
        removeUserFolder(dir, userId);
}

// For user 42 only the folder "42" directly under storageRoot() qualifies; the root itself, a
// deeper folder or another user's is refused with ENOTDIR. A folder that does not exist counts as
// removed, so calling twice is fine. On failure `error` is never 0.
bool MessengerCrypto::removeUserFolder(const QString &dir, int userId, int *error)
{
    if (error)
        *error = 0;
    // Only the user's own folder directly inside the messenger storage
    // folder is ever removed: never a link, never anything above it.
    const QString folder = QDir::cleanPath(dir);
    const QFileInfo info(folder);
    // The canonical path is empty when the root does not exist. ownFolder tests for that, since
    // otherwise two empty paths would compare as equal.
    const QString root = QFileInfo(storageRoot()).canonicalFilePath();
    const bool ownFolder = userId > 0 && info.fileName() == QString::number(userId) &&
                           !info.isSymLink() && !root.isEmpty() &&
                           QFileInfo(info.absolutePath()).canonicalFilePath() == root;
    // exists() follows links and is false for a dangling one, so the link test keeps such an entry
    // from passing as already removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!ownFolder || !info.isDir()) {
        logWarning(QStringLiteral("Messenger: not removing %1, which is not this user's "
                                  "messenger folder")
                       .arg(folder));
        if (error)
            *error = ENOTDIR;
        return false;
    }
    // The folder itself is removed only once everything in it is gone; otherwise the first failure
    // inside supplies the code and the path for the log.
    const FolderRemovalResult contents = removeFolderContents(folder);
    int code = contents.complete() ? 0 : contents.firstFailure.code;
    if (contents.complete() && removeFolderEntry(folder, &code))
        return true;
    logWarning(
        QStringLiteral("Messenger: could not remove %1 (%2)")
            .arg(contents.complete() ? folder : contents.firstFailure.path, qt_error_string(code)));
    if (error)
        *error = code != 0 ? code : EIO;
    return false;
}

// The file check has to come before load(), which would otherwise create and save a new device for
// a user who has none. Any failed load also gives an empty id.
QString MessengerCrypto::storedDeviceId(const QString &dir, int userId)
{
    MessengerCrypto crypto(dir, userId);
    if (!QFileInfo::exists(crypto.devicePath()) || !crypto.load())
        return {};
    return crypto.deviceId();
}

bool MessengerCrypto::makePrivateFolder(const QString &folder)
{
    if (!makeOwnerOnlyPath(folder))
        return false;
    // Folders an earlier version made with the umask become user-only too,
    // up to the messenger's own folder: their file names tell whom the user
    // chats with.
    const QString root = QDir::cleanPath(storageRoot());
    // Walks upwards: for the folder "42" it restricts "42", then the root, then stops. A folder
    // outside the root is not touched here, and the slash in the test keeps a sibling whose name
    // merely begins like the root out.
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (path == root || path.startsWith(root + QLatin1Char('/'))) {
        restrictFolderToOwner(path);
        if (path == root)
            break;
        path = QFileInfo(path).path();
    }
    return true;
}

// Returns true only when a different mark replaces an earlier one. The first mark is stored too
// but gives false, so the result does not tell whether there is something to save.
bool MessengerCrypto::bindRegistration(const QString &mark)
{
    if (mark.isEmpty() || mark == m_registration)
        return false;
    const bool renewed = !m_registration.isEmpty();
    m_registration = mark;
    // The remembered item ids were collected under the earlier registration, so they must not mark
    // items of the new one as handled.
    if (renewed)
        m_handled.clear();
    return renewed;
}

// The same history key always gives the same mark, which is what the comparison in
// bindRegistration() relies on.
QString MessengerCrypto::registrationMark(const QByteArray &historyKey)
{
    // One-way: the mark tells registrations apart without holding the key.
    return hmacBase64(historyKey, registrationLabel);
}

// Changes memory only; until a save() succeeds, a restart forgets the id and the item counts as
// new again.
void MessengerCrypto::rememberProcessed(qint64 itemId)
{
    m_handled.remember(itemId);
}

bool MessengerCrypto::isProcessed(qint64 itemId) const
{
    return m_handled.contains(itemId);
}

// The times behind this decision are stored under "repairs", so they outlast a restart once save()
// has run.
bool MessengerCrypto::allowRepair(const QString &deviceId, qint64 nowMs)
{
    return m_repairs.allow(deviceId, nowMs);
}

// Writes no padding; fromBase64() reads the text with or without it.
QString MessengerCrypto::toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

// "QQ" and "QQ==" both give the single byte "A". Refused text and empty text both give an empty
// array, so callers cannot tell them apart by the result.
QByteArray MessengerCrypto::fromBase64(const QString &text)
{
    // Anything outside ASCII is refused by the alphabet check.
    const QByteArray latin = text.toUtf8();
    SecretBuffer decoded;
    if (!decodeStrictBase64(latin.constData(), std::size_t(latin.size()), &decoded))
        return {};
    return QByteArray(decoded.constData(), decoded.size());
}

QByteArray MessengerCrypto::sealHistory(const QByteArray &key, const QByteArray &plaintext)
{
    return CryptoBridge::historySeal(key, plaintext);
}

bool MessengerCrypto::openHistory(const QByteArray &key, const QByteArray &blob,
                                  QByteArray *plaintext)
{
    return CryptoBridge::historyOpen(key, blob, plaintext);
}

// Returns either exactly `count` bytes or none, never a partly filled array; callers must check
// for an empty result before using it as a key or id.
QByteArray MessengerCrypto::randomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray bytes(count, Qt::Uninitialized);
    if (!CryptoBridge::randomBytes(bytes.data(), bytes.size()))
        return {};
    return bytes;
}

QString MessengerCrypto::bridgeVersion()
{
    return CryptoBridge::version();
}
