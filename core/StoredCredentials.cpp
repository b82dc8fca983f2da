#include "core/StoredCredentials.h"

#include "core/Log.h"
#include "platform/DataProtection.h"
#include "platform/MachineId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

// Writes atomically: the blob appears whole or not at all, readable by the
// owner only from the moment the file has any content.
bool storeProtected(const QString &token, const FileTexts &texts)
{
    QByteArray plaintext = token.toUtf8();
    const QByteArray blob = protectForPurpose(plaintext, texts.purpose);
    wipe(plaintext);
    if (blob.isEmpty()) {
        logError(QString::fromLatin1(texts.protectFailed));
        return false;
    }
    QDir().mkpath(QFileInfo(texts.path).absolutePath());
    QSaveFile file(texts.path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        logError(QString::fromLatin1(texts.writeFailed) + texts.path);
        return false;
    }
    if (file.write(blob) != blob.size() || !file.commit()) {
        file.cancelWriting();
        logError(QString::fromLatin1(texts.writeFailed) + texts.path);
        return false;
    }
    QFile::setPermissions(texts.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    bool opened = false;
    QByteArray plaintext = DataProtection::unprotect(blob, purpose, entropy, &opened);
    if (ok)
        *ok = opened;
    return opened ? plaintext : QByteArray();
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
                               DataProtection::Outcome *outcome)
{
    if (outcome)
        *outcome = DataProtection::Outcome::DoesNotOpen;
    if (blob.isEmpty())
        return {};
    return DataProtection::unprotect(blob, purpose, StoredCredentials::entropyFor(purpose),
                                     outcome);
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

QString loadStoredSession()
{
    QFile file(storedSessionPath());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        logWarning(QStringLiteral("Stored session exists but cannot be read"));
        return {};
    }
    const QByteArray blob = file.readAll();
    file.close();
    if (blob.isEmpty())
        return {};

    bool ok = false;
    QByteArray plaintext = unprotectForPurpose(blob, kSessionPurpose, &ok);
    if (ok)
        return decode(plaintext);

    plaintext =
        unprotectBlob(blob, kLegacySessionPurpose, StoredCredentials::legacySessionEntropy(), &ok);
    if (ok) {
        const QString token = decode(plaintext);
        if (storeSession(token))
            logInfo(QStringLiteral("Stored session re-encrypted and bound to this computer"));
        return token;
    }

    logWarning(QStringLiteral(
        "Stored session belongs to another Windows account or computer - discarding it"));
    clearStoredSession();
    return {};
}

QString loadDeviceToken()
{
    QFile file(deviceTokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray blob = file.readAll();
    file.close();
    if (blob.isEmpty())
        return {};
    bool ok = false;
    QByteArray plaintext = unprotectForPurpose(blob, kDevicePurpose, &ok);
    if (ok)
        return decode(plaintext);
    logWarning(QStringLiteral(
        "Device token belongs to another Windows account or computer - discarding it"));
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
