#pragma once

#include <QByteArray>
#include <QString>

#include "platform/DataProtection.h"

// The launcher's own stored sign-in: session.bin (the refresh token for
// "Stay signed in") and device.bin (the trusted-device token), both in the
// per-user configuration folder and protected for this user on this
// computer. protectForPurpose/unprotectForPurpose offer the same protection
// to the messenger's files.

// The blob, or empty when protection failed. The function wipes its own
// copy of the plaintext; the caller's buffer stays the caller's to wipe.
QByteArray protectForPurpose(const QByteArray &plaintext, const QByteArray &purpose);
// The plaintext, or empty; ok tells success apart from an empty plaintext.
QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose,
                               bool *ok = nullptr);
// The same, telling a blob that does not open apart from a protection
// secret that cannot be read now (the blob may still open later).
QByteArray unprotectForPurpose(const QByteArray &blob, const QByteArray &purpose,
                               DataProtection::Outcome *outcome);
// The common reading step of both forms of a blob.
QByteArray unprotectBlob(const QByteArray &blob, const QByteArray &purpose,
                         const QByteArray &entropy, bool *ok);
// The computer's id (GUID text), empty when it cannot be read.
QByteArray machineGuid();

bool storeSession(const QString &refreshToken);
QString loadStoredSession();
void clearStoredSession();
bool hasStoredSessionFile();

bool storeDeviceToken(const QString &token);
QString loadDeviceToken();
void clearDeviceToken();

QString storedSessionPath();
QString deviceTokenPath();

// The purposes and entropies of the stored files; tests write the legacy
// session form with them.
namespace StoredCredentials {
QByteArray sessionPurpose();
QByteArray legacySessionPurpose();
QByteArray devicePurpose();
// Label + purpose + "/" + machine GUID.
QByteArray entropyFor(const QByteArray &purpose);
// Label + legacy session purpose, nothing else.
QByteArray legacySessionEntropy();
} // namespace StoredCredentials
