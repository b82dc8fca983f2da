/*
 * Keeps two secrets on disk, a session token with its e-mail address and a device token, each
 * protected under a purpose and an entropy. Storing goes from the plaintext through
 * protectForPurpose to an atomic, owner-only write; loading reads the blob, opens it and wipes the
 * plaintext once it is decoded. A session file that could not be deleted at sign-out is recognised
 * by a note holding the digest of its content. Loading, tidying and the presence check consult
 * that note before they count the file as a sign-in.
 */
#include "core/StoredCredentials.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/FileIdentity.h"
#include "platform/FileRemoval.h"
#include "platform/MachineId.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>

namespace {

// Fixed for good: stored files can only be opened with the same values.
const QByteArray kLabel = QByteArrayLiteral("quarns-stored-auth:"); // 19 bytes
// A purpose is passed to the protection layer and is also part of the entropy. Loading finds out
// which form a session file has by trying v3, v2 and v1 in that order.
const QByteArray kSessionPurpose = QByteArrayLiteral("session/v3"); // 10 bytes
const QByteArray kTokenOnlySessionPurpose = QByteArrayLiteral("session/v2");
const QByteArray kLegacySessionPurpose = QByteArrayLiteral("session/v1");
const QByteArray kDevicePurpose = QByteArrayLiteral("device/v1"); // 9 bytes

// Overwrites the bytes before the buffer is released, which clear() alone would not do. data()
// detaches a shared QByteArray first, so only a buffer without other owners is really erased;
// callers must hand over an unshared one.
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

// What differs between the two stored files, so that storeProtected can serve both. writeFailed is
// a prefix: the description of the write error is appended to it.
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
    // A local static is initialised once, even when several threads arrive together, so the sink
    // is set at the first use and not again.
    static const bool routed = (DataProtection::setNoticeSink(&logProtectionNotice), true);
    Q_UNUSED(routed);
}

// Takes the plaintext and wipes it.
bool storeProtected(QByteArray &plaintext, const FileTexts &texts, StoreFailure *failure)
{
    // The write error is needed for the log line even when the caller does not ask for the reason.
    StoreFailure ignored;
    StoreFailure &result = failure ? *failure : ignored;
    result = {};
    const QByteArray blob = protectForPurpose(plaintext, texts.purpose);
    // Wiped before the result is looked at, so the failure paths leave no plaintext in this buffer
    // either.
    wipe(plaintext);
    // An empty blob is how protectForPurpose reports failure. Nothing has been written by then, so
    // an earlier file keeps its content.
    if (blob.isEmpty()) {
        logError(QString::fromLatin1(texts.protectFailed));
        result.protection = true;
        return false;
    }
    makeOwnerOnlyPath(QFileInfo(texts.path).absolutePath());
    // Whole or not at all, and the owner's alone from the first byte on.
    AtomicWriteOptions options;
    options.ownerOnly = true;
    if (!writeFileAtomically(texts.path, blob, &result.write, options)) {
        logError(QString::fromLatin1(texts.writeFailed) +
                 describeWriteFailure(texts.path, result.write));
        return false;
    }
    logInfo(QString::fromLatin1(texts.stored));
    return true;
}

// The current session form: the token's UTF-8 bytes, one NUL byte, the
// e-mail address's UTF-8 bytes. Neither holds a NUL of its own.
QByteArray sessionPlaintext(const QString &token, const QString &email)
{
    // Put together in one buffer of its final size: no copy of the token is
    // left behind by a buffer that grew.
    QByteArray tokenBytes = token.toUtf8();
    const QByteArray emailBytes = email.toUtf8();
    // The buffer starts uninitialised because the steps below fill all of it. A 5-byte token and a
    // 7-byte address give 13 bytes: the token at 0 to 4, the NUL at 5, the address from 6 on. With
    // no address the NUL is still written, as the last byte.
    QByteArray plaintext(tokenBytes.size() + 1 + emailBytes.size(), Qt::Uninitialized);
    std::memcpy(plaintext.data(), tokenBytes.constData(), std::size_t(tokenBytes.size()));
    plaintext[tokenBytes.size()] = '\0';
    std::memcpy(plaintext.data() + tokenBytes.size() + 1, emailBytes.constData(),
                std::size_t(emailBytes.size()));
    wipe(tokenBytes);
    return plaintext;
}

void removeFile(const QString &path, const char *failed)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        logWarning(QString::fromLatin1(failed) + path);
}

QByteArray signedOutDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// The note says what session.bin held when it was signed out; a file that
// holds something else since (a later sign-in) is not the one signed out.
bool isSignedOut(const QByteArray &content)
{
    QFile mark(signedOutMarkPath());
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    // The note is 64 hex digits and a line break, so 128 bytes take it in whole, and trimmed()
    // drops the break before the comparison.
    return mark.read(128).trimmed() == signedOutDigest(content);
}

void removeSignedOutMark()
{
    const QString mark = signedOutMarkPath();
    if (QFileInfo::exists(mark) && !QFile::remove(mark))
        logWarning(QStringLiteral("Could not remove the note of a signed-out session: ") + mark);
}

// A signed-out session.bin that its folder lets go now goes, and its note
// with it; a quiet attempt, made again at every start until it works.
void removeSignedOutFile()
{
    int error = 0;
    // The file goes first and the note only after it. The other way round, a failed removal would
    // leave a session that counts as signed in again.
    if (removeFileReporting(storedSessionPath(), &error)) {
        logInfo(QStringLiteral("Removed the stored session of an earlier sign-out"));
        removeSignedOutMark();
    }
}

// Takes the plaintext over: the caller's buffer is empty afterwards.
QString decode(QByteArray &plaintext)
{
    const QString token = QString::fromUtf8(plaintext);
    wipe(plaintext);
    return token;
}

QString decodeSession(QByteArray &plaintext, QString *email)
{
    // Splits at the first NUL: "abc", NUL, "d@e" gives the token "abc" and the address "d@e".
    // Without a NUL, end is -1, the whole buffer is the token and the address is empty.
    const qsizetype end = plaintext.indexOf('\0');
    if (email)
        *email = end < 0 ? QString()
                         : QString::fromUtf8(plaintext.constData() + end + 1,
                                             plaintext.size() - end - 1);
    const QString token =
        QString::fromUtf8(plaintext.constData(), end < 0 ? plaintext.size() : end);
    wipe(plaintext);
    return token;
}

} // namespace

namespace StoredCredentials {

QByteArray sessionPurpose()
{
    return kSessionPurpose;
}

QByteArray tokenOnlySessionPurpose()
{
    return kTokenOnlySessionPurpose;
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
    // The slash is there even when the machine id is empty, so the result still differs in shape
    // from the v1 entropy, which has neither slash nor id.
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
    // Wiped whether or not protection worked; the blob is all that leaves this function.
    wipe(copy);
    return blob;
}

QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, bool *ok)
{
    DataProtection::UnprotectResult result;
    QByteArray plaintext = unprotectBlob(blob, purpose, entropy, &result);
    // Any failure becomes false here, an unavailable secret included. A caller that deletes files
    // on failure needs the other overload, or it would throw away a blob that may open later.
    if (ok)
        *ok = result == DataProtection::UnprotectResult::Opened;
    return plaintext;
}

QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, DataProtection::UnprotectResult *result)
{
    routeProtectionNotices();
    QByteArray plaintext = DataProtection::unprotect(blob, purpose, entropy, result);
    // result must not be null, as it is read here. Whatever came back with a failure is dropped,
    // so callers see plaintext only for Opened.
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
    // The result is set before this check, so an empty blob has a definite answer without the
    // protection layer being asked.
    if (blob.isEmpty())
        return {};
    return unprotectBlob(blob, purpose, StoredCredentials::entropyFor(purpose), result);
}

QString storedSessionPath()
{
    return configFolderFile(QStringLiteral("session.bin"));
}

QString signedOutMarkPath()
{
    // Kept apart from session.bin on purpose: the note is needed just when the configuration
    // folder refuses changes, so it has to be writable somewhere else.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/session_signed_out");
}

QString deviceTokenPath()
{
    return configFolderFile(QStringLiteral("device.bin"));
}

QString describeStoreFailure(const QString &path, const StoreFailure &failure)
{
    // Looked at first: when protection failed no write was tried, so failure.write has no reason
    // to give.
    if (failure.protection)
        return QCoreApplication::translate("StoredCredentials",
                                           "the protection key %1 could not be read or created")
            .arg(DataProtection::secretFilePath());
    // A full disk is not about this one file, so the path is left out of the sentence.
    if (failure.write.isDiskFull())
        return systemErrorText(ENOSPC);
    // The system's own text (English whatever the language) is in the log.
    return path + QStringLiteral(": ") + systemErrorText(failure.write.code);
}

bool storeSession(const QString &refreshToken)
{
    return storeSession(refreshToken, QString(), nullptr);
}

bool storeSession(const QString &refreshToken, const QString &email, StoreFailure *failure)
{
    if (failure)
        *failure = {};
    // An empty token means there is nothing to keep: the stored file is removed. The false that
    // follows comes with failure at its defaults, which tells this case apart from a store that
    // went wrong.
    if (refreshToken.isEmpty()) {
        clearStoredSession();
        return false;
    }
    QByteArray plaintext = sessionPlaintext(refreshToken, email);
    // plaintext is empty after this call, whatever the outcome.
    const bool stored = storeProtected(
        plaintext,
        {storedSessionPath(), kSessionPurpose,
         "Could not protect the stored session (DPAPI failed)",
         "Could not write the stored session: ", "Session stored for automatic sign-in"},
        failure);
    // A new sign-in replaced what an earlier sign-out left.
    if (stored)
        removeSignedOutMark();
    return stored;
}

// Removal is tried first. Only when it fails are emptying and noting tried, and both of them: an
// emptied file without a note would load as Unusable instead of Missing, and a note still keeps
// the session out of use when the content could not be erased.
StoredSessionRemoval removeStoredSessionAtSignOut()
{
    StoredSessionRemoval outcome;
    const QString path = storedSessionPath();
    // A folder or other odd thing in its place holds no sign-in.
    const QFileInfo info(path);
    // isFile() follows a link, so a link whose target is gone would not count as a file.
    // isSymLink() catches it, and the link itself is then removed.
    if (!info.isFile() && !info.isSymLink())
        return outcome;
    // removed is true from the start, so a removal that works and a file that was never there give
    // the same outcome.
    if (removeFileReporting(path, &outcome.error)) {
        removeSignedOutMark();
        return outcome;
    }
    outcome.removed = false;
    logWarning(QStringLiteral("Could not remove the stored session: ") + path +
               QStringLiteral(" (") + qt_error_string(outcome.error) + QLatin1Char(')'));
    int error = 0;
    outcome.emptied = emptyFileInPlace(path, &error);
    if (outcome.emptied)
        logInfo(QStringLiteral("Erased the content of the stored session in place"));
    else
        logWarning(QStringLiteral("Could not erase the stored session in place (") +
                   qt_error_string(error) + QLatin1Char(')'));

    // Read after the attempt to empty it, so that the digest describes what the file is left
    // holding. A digest of the earlier content would not match at the next start.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        // A read that broke off would give the digest of a part, which would not match the file
        // later, so no note is written then.
        if (file.error() == QFileDevice::NoError) {
            const QString mark = signedOutMarkPath();
            makeOwnerOnlyPath(QFileInfo(mark).absolutePath());
            FileWriteError writeError;
            AtomicWriteOptions options;
            options.ownerOnly = true;
            outcome.marked =
                writeFileAtomically(mark, signedOutDigest(content) + '\n', &writeError, options);
            if (!outcome.marked)
                logWarning(QStringLiteral("Could not note the signed-out session: ") +
                           describeWriteFailure(mark, writeError));
        }
    }
    return outcome;
}

bool storeDeviceToken(const QString &token, StoreFailure *failure)
{
    if (failure)
        *failure = {};
    // The same rule as for the session: an empty token removes the file and returns false with
    // failure at its defaults.
    if (token.isEmpty()) {
        clearDeviceToken();
        return false;
    }
    QByteArray plaintext = token.toUtf8();
    return storeProtected(
        plaintext,
        {deviceTokenPath(), kDevicePurpose, "Could not protect the device token (DPAPI failed)",
         "Could not write the device token: ", "This computer is now a confirmed device"},
        failure);
}

void tidySignedOutSession()
{
    // The usual start ends here, without session.bin being opened or hashed.
    if (!QFileInfo::exists(signedOutMarkPath()))
        return;
    QFile file(storedSessionPath());
    if (!file.exists()) {
        removeSignedOutMark();
        return;
    }
    // What cannot be read cannot be compared. File and note both stay, so the question is settled
    // at a later start.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray content = file.readAll();
    // Closed before a possible removal, because Windows can refuse to delete a file that is still
    // open.
    file.close();
    if (isSignedOut(content))
        removeSignedOutFile();
    else
        removeSignedOutMark();
}

QString loadStoredSession(StoredLoad *outcome)
{
    return loadStoredSession(outcome, nullptr);
}

QString loadStoredSession(StoredLoad *outcome, QString *email)
{
    // Cleared before anything else, so that the early returns and the older forms, which hold no
    // address, leave no stale one with the caller.
    if (email)
        email->clear();
    StoredLoad ignored;
    StoredLoad &result = outcome ? *outcome : ignored;
    // The outcome is set ahead of each stage: Missing until the file is found, Unavailable until
    // it is read, Unusable until a form opens. An early return therefore reports the stage it
    // stopped at, and a new one must be placed with that in mind.
    result = StoredLoad::Missing;
    QFile file(storedSessionPath());
    if (!file.exists()) {
        removeSignedOutMark();
        return {};
    }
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
    // Checked before any decryption, so a signed-out token is not even opened. The digest is
    // worked out only when there is a note to compare it with.
    if (QFileInfo::exists(signedOutMarkPath())) {
        if (isSignedOut(blob)) {
            result = StoredLoad::Missing;
            logInfo(QStringLiteral("Stored session was signed out - not using it"));
            removeSignedOutFile();
            return {};
        }
        // session.bin was written anew since the sign-out.
        removeSignedOutMark();
    }
    result = StoredLoad::Unusable;
    if (blob.isEmpty())
        return {};

    using DataProtection::UnprotectResult;
    UnprotectResult opened;
    // The newest form comes first. An older one is tried only after DoesNotOpen; when the secret
    // is unavailable the chain stops, since a further failure would say nothing about the file and
    // could lead to its removal below.
    QByteArray plaintext = unprotectBlob(blob, kSessionPurpose,
                                         StoredCredentials::entropyFor(kSessionPurpose), &opened);
    if (opened == UnprotectResult::Opened) {
        result = StoredLoad::Loaded;
        return decodeSession(plaintext, email);
    }
    // The token alone, as written before the e-mail address was kept: it
    // takes the current form at the next write.
    if (opened == UnprotectResult::DoesNotOpen) {
        plaintext = unprotectBlob(blob, kTokenOnlySessionPurpose,
                                  StoredCredentials::entropyFor(kTokenOnlySessionPurpose), &opened);
        if (opened == UnprotectResult::Opened) {
            result = StoredLoad::Loaded;
            // This form has no NUL and no address, so the whole plaintext is the token and email
            // stays empty.
            return decode(plaintext);
        }
    }
    if (opened == UnprotectResult::DoesNotOpen) {
        plaintext = unprotectBlob(blob, kLegacySessionPurpose,
                                  StoredCredentials::legacySessionEntropy(), &opened);
        if (opened == UnprotectResult::Opened) {
            result = StoredLoad::Loaded;
            const QString token = decode(plaintext);
            // Only the v1 form is rewritten at once, as its entropy lacks the machine id. The
            // token is returned even when the rewrite fails: the sign-in goes ahead, and the write
            // being whole or not at all, the old file is there to be converted at a later load.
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
    // The outcome is still Unusable from above. The file goes so that later starts do not try the
    // same blob again.
    clearStoredSession();
    return {};
}

QString loadDeviceToken()
{
    // Reports no reason: a missing, unreadable, empty or discarded file all give an empty token.
    // Only a blob that does not open is deleted.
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
    // Has to come before the discard below, or a passing fault would cost this computer its device
    // token.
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
    // A plain removal, without the fallbacks of the sign-out: if it fails, a warning is logged and
    // the file stays as it is, with no note.
    removeFile(storedSessionPath(), "Could not remove the stored session: ");
}

void clearDeviceToken()
{
    removeFile(deviceTokenPath(), "Could not remove the device token: ");
}

bool hasStoredSessionFile()
{
    if (!QFileInfo::exists(storedSessionPath()))
        return false;
    if (!QFileInfo::exists(signedOutMarkPath()))
        return true;
    QFile file(storedSessionPath());
    // Without the content the note cannot be matched, so a file that cannot be read counts as a
    // stored session.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return !isSignedOut(file.readAll());
}
