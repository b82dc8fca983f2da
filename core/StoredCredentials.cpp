#include "core/StoredCredentials.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/FileIdentity.h"
#include "platform/MachineId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

namespace {

// Fixed for good: stored files can only be opened with the same values.
const QByteArray kLabel = QByteArrayLiteral("quarns-stored-auth:"); // 19 bytes
const QByteArray kSessionPurpose = QByteArrayLiteral("session/v2"); // 10 bytes
const QByteArray kLegacySessionPurpose = QByteArrayLiteral("session/v1");
const QByteArray kDevicePurpose = QByteArrayLiteral("device/v1"); // 9 bytes

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

QString configFolderFile(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') +
           name;
}

struct FileTexts {
    QString path;
    QByteArray purpose;
    const char *protectFailed;
    const char *writeFailed;
    const char *stored;
};

void logProtectionNotice(const QString &text)
{
    logWarning(text);
}

// The protection layer's notices (a secret set aside or unreadable) belong
// in the log.
void routeProtectionNotices()
{
    static const bool routed = (DataProtection::setNoticeSink(&logProtectionNotice), true);
    Q_UNUSED(routed);
}

bool storeProtected(const QString &token, const FileTexts &texts)
{
    QByteArray plaintext = token.toUtf8();
    const QByteArray blob = protectForPurpose(plaintext, texts.purpose);
    wipe(plaintext);
    if (blob.isEmpty()) {
        logError(QString::fromLatin1(texts.protectFailed));
        return false;
    }
    makeOwnerOnlyPath(QFileInfo(texts.path).absolutePath());
    // Whole or not at all, and the owner's alone from the first byte on.
    AtomicWriteOptions options;
    options.ownerOnly = true;
    FileWriteError error;
    if (!writeFileAtomically(texts.path, blob, &error, options)) {
        logError(QString::fromLatin1(texts.writeFailed) + describeWriteFailure(texts.path, error));
        return false;
    }
    logInfo(QString::fromLatin1(texts.stored));
    return true;
}

void removeFile(const QString &path, const char *failed)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        logWarning(QString::fromLatin1(failed) + path);
}

QString decode(QByteArray &plaintext)
{
    const QString token = QString::fromUtf8(plaintext);
    wipe(plaintext);
    return token;
}

} // namespace

namespace StoredCredentials {

QByteArray sessionPurpose()
{
    return kSessionPurpose;
}

QByteArray legacySessionPurpose()
{
    return kLegacySessionPurpose;
}

QByteArray devicePurpose()
{
    return kDevicePurpose;
}

QByteArray entropyFor(const QByteArray &purpose)
{
    return kLabel + purpose + '/' + machineGuid();
}

QByteArray legacySessionEntropy()
{
    return kLabel + kLegacySessionPurpose;
}

} // namespace StoredCredentials

QByteArray machineGuid()
{
    return machineIdGuid();
}

QByteArray protectForPurpose(const QByteArray &plaintext, const QByteArray &purpose)
{
    routeProtectionNotices();
    // A private copy that is certainly not shared with the caller's buffer.
    QByteArray copy(plaintext.constData(), plaintext.size());
    const QByteArray blob =
        DataProtection::protect(copy, purpose, StoredCredentials::entropyFor(purpose));
    wipe(copy);
    return blob;
}

QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, bool *ok)
{
    DataProtection::UnprotectResult result;
    QByteArray plaintext = unprotectBlob(blob, purpose, entropy, &result);
    if (ok)
        *ok = result == DataProtection::UnprotectResult::Opened;
    return plaintext;
}

QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, DataProtection::UnprotectResult *result)
{
    routeProtectionNotices();
    QByteArray plaintext = DataProtection::unprotect(blob, purpose, entropy, result);
    return *result == DataProtection::UnprotectResult::Opened ? plaintext : QByteArray();
}

QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose, bool *ok)
{
    if (blob.isEmpty()) {
        if (ok)
            *ok = false;
        return {};
    }
    return unprotectBlob(blob, purpose, StoredCredentials::entropyFor(purpose), ok);
}

QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose,
                               DataProtection::UnprotectResult *result)
{
    *result = DataProtection::UnprotectResult::DoesNotOpen;
    if (blob.isEmpty())
        return {};
    return unprotectBlob(blob, purpose, StoredCredentials::entropyFor(purpose), result);
}

QString storedSessionPath()
{
    return configFolderFile(QStringLiteral("session.bin"));
}

QString deviceTokenPath()
{
    return configFolderFile(QStringLiteral("device.bin"));
}

bool storeSession(const QString &refreshToken)
{
    if (refreshToken.isEmpty()) {
        clearStoredSession();
        return false;
    }
    return storeProtected(refreshToken, {storedSessionPath(), kSessionPurpose,
                                         "Could not protect the stored session (DPAPI failed)",
                                         "Could not write the stored session: ",
                                         "Session stored for automatic sign-in"});
}

bool storeDeviceToken(const QString &token)
{
    if (token.isEmpty()) {
        clearDeviceToken();
        return false;
    }
    return storeProtected(
        token,
        {deviceTokenPath(), kDevicePurpose, "Could not protect the device token (DPAPI failed)",
         "Could not write the device token: ", "This computer is now a confirmed device"});
}

QString loadStoredSession(StoredLoad *outcome)
{
    StoredLoad ignored;
    StoredLoad &result = outcome ? *outcome : ignored;
    result = StoredLoad::Missing;
    QFile file(storedSessionPath());
    if (!file.exists())
        return {};
    result = StoredLoad::Unavailable;
    if (!file.open(QIODevice::ReadOnly)) {
        logWarning(QStringLiteral("Stored session exists but cannot be read"));
        return {};
    }
    const QByteArray blob = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logWarning(QStringLiteral("Stored session exists but cannot be read"));
        return {};
    }
    file.close();
    result = StoredLoad::Unusable;
    if (blob.isEmpty())
        return {};

    using DataProtection::UnprotectResult;
    UnprotectResult opened;
    QByteArray plaintext = unprotectBlob(blob, kSessionPurpose,
                                         StoredCredentials::entropyFor(kSessionPurpose), &opened);
    if (opened == UnprotectResult::Opened) {
        result = StoredLoad::Loaded;
        return decode(plaintext);
    }
    if (opened == UnprotectResult::DoesNotOpen) {
        plaintext = unprotectBlob(blob, kLegacySessionPurpose,
                                  StoredCredentials::legacySessionEntropy(), &opened);
        if (opened == UnprotectResult::Opened) {
            result = StoredLoad::Loaded;
            const QString token = decode(plaintext);
            if (storeSession(token))
                logInfo(QStringLiteral("Stored session re-encrypted and bound to this computer"));
            return token;
        }
    }
    if (opened == UnprotectResult::SecretUnavailable) {
        // A passing fault of this computer: the file may open next time.
        result = StoredLoad::Unavailable;
        logWarning(QStringLiteral("Stored session kept: the protection secret cannot be read now"));
        return {};
    }

    logWarning(QStringLiteral(
        "Stored session belongs to another user account or computer - discarding it"));
    clearStoredSession();
    return {};
}

QString loadDeviceToken()
{
    QFile file(deviceTokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray blob = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    file.close();
    if (blob.isEmpty())
        return {};
    DataProtection::UnprotectResult opened;
    QByteArray plaintext =
        unprotectBlob(blob, kDevicePurpose, StoredCredentials::entropyFor(kDevicePurpose), &opened);
    if (opened == DataProtection::UnprotectResult::Opened)
        return decode(plaintext);
    if (opened == DataProtection::UnprotectResult::SecretUnavailable) {
        logWarning(QStringLiteral("Device token kept: the protection secret cannot be read now"));
        return {};
    }
    logWarning(
        QStringLiteral("Device token belongs to another user account or computer - discarding it"));
    clearDeviceToken();
    return {};
}

void clearStoredSession()
{
    removeFile(storedSessionPath(), "Could not remove the stored session: ");
}

void clearDeviceToken()
{
    removeFile(deviceTokenPath(), "Could not remove the device token: ");
}

bool hasStoredSessionFile()
{
    return QFileInfo::exists(storedSessionPath());
}
