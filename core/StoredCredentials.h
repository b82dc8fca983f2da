#pragma once

#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"

#include <QByteArray>
#include <QString>

// The launcher's own stored sign-in: session.bin (the refresh token for
// "Stay signed in", with the account's e-mail address beside it, never the
// password) and device.bin (the trusted-device token), both in the per-user
// configuration folder and protected for this user on this computer.
// protectForPurpose/unprotectForPurpose offer the same protection to the
// messenger's files.

// The blob, or empty when protection failed. The function wipes its own
// copy of the plaintext; the caller's buffer stays the caller's to wipe.
QByteArray protectForPurpose(const QByteArray &plaintext, const QByteArray &purpose);
// The plaintext, or empty; ok tells success apart from an empty plaintext.
QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose,
                               bool *ok = nullptr);
// The same, telling a blob that does not open apart from a protection
// secret that cannot be read now (the blob may still open later).
QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose,
                               DataProtection::UnprotectResult *result);
// The common reading step of both forms of a blob.
QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, bool *ok);
// The same with the reason of a failure: only DoesNotOpen means the blob is
// another account's (or damaged); SecretUnavailable is a passing fault.
QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, DataProtection::UnprotectResult *result);
// The computer's id (GUID text), empty when it cannot be read.
QByteArray machineGuid();

// How loading the stored session went.
enum class StoredLoad {
    Loaded,
    Missing,
    // Empty, or another account's (then already removed): of no use again.
    Unusable,
    // The file or the protection secret cannot be read now: the file is
    // kept, it may open next time.
    Unavailable,
};

// Why a stored file could not be written.
struct StoreFailure {
    // No protected form could be made: the protection secret cannot be read
    // or created.
    bool protection = false;
    FileWriteError write;

    bool isSet() const { return protection || write.isSet(); }
};

// The reason for the user: "the disk is full", else what the system names,
// with the file.
QString describeStoreFailure(const QString &path, const StoreFailure &failure);

bool storeSession(const QString &refreshToken);
// The token and the account's e-mail address (may be empty); failure, when
// given, says why a write failed.
bool storeSession(const QString &refreshToken, const QString &email, StoreFailure *failure);
// A session.bin that was signed out (see removeStoredSessionAtSignOut) is
// Missing; it goes, with its note, once its folder lets it.
QString loadStoredSession(StoredLoad *outcome = nullptr);
// The same with the e-mail address kept beside the token; empty for a file
// written without one.
QString loadStoredSession(StoredLoad *outcome, QString *email);
void clearStoredSession();
// session.bin exists, whatever its content, unless it was signed out.
bool hasStoredSessionFile();

// What became of the stored sign-in at the user's sign-out.
struct StoredSessionRemoval {
    // Gone, or there was none.
    bool removed = true;
    // Still there (its folder does not let it go), but cut to nothing: it
    // holds no token any more.
    bool emptied = false;
    // Still there, and noted in the data folder as signed out, so no later
    // start signs in with it.
    bool marked = false;
    // Why it could not be removed (errno).
    int error = 0;
};

// The user's sign-out: session.bin is removed; where its folder does not
// allow that (a read-only configuration folder), its content is erased in
// place and what is left is noted as signed out (signedOutMarkPath), so the
// next start neither signs in with it nor reads it as an ended session.
StoredSessionRemoval removeStoredSessionAtSignOut();
// The note of a stored sign-in that was signed out but could not be
// removed: the SHA-256 of what session.bin was left holding, in the data
// folder beside the protection secret.
QString signedOutMarkPath();
// At a start: a session.bin that was signed out goes, with its note, once
// its folder lets it; a note whose file is gone, or was written anew since,
// goes too.
void tidySignedOutSession();

bool storeDeviceToken(const QString &token, StoreFailure *failure = nullptr);
QString loadDeviceToken();
void clearDeviceToken();

QString storedSessionPath();
QString deviceTokenPath();

// The purposes and entropies of the stored files; tests write the legacy
// session form with them.
namespace StoredCredentials {
// The current form: the token and the e-mail address.
QByteArray sessionPurpose();
// The form before it held the e-mail address: the token alone; still read.
QByteArray tokenOnlySessionPurpose();
QByteArray legacySessionPurpose();
QByteArray devicePurpose();
// Label + purpose + "/" + machine GUID.
QByteArray entropyFor(const QByteArray &purpose);
// Label + legacy session purpose, nothing else.
QByteArray legacySessionEntropy();
} // namespace StoredCredentials
