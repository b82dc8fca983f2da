#pragma once

#include "core/StoredCredentials.h"

#include <QString>

// The sign-in kept on this computer as this run sees it: whether the user
// chose "Stay signed in" (or a restore brought the choice back) and which
// refresh token session.bin holds from this run's own reading or writing.
// A token that session.bin holds already is not written again.
class StoredSignIn {
public:
    bool isRemembered() const { return m_remembered; }
    void setRemembered(bool remembered) { m_remembered = remembered; }
    // Always true on Linux: the files are protected for this user.
    bool canStore() const { return true; }
    bool exists() const;

    // Reads session.bin; the token read counts as the one it holds.
    QString load(StoredLoad *outcome = nullptr);
    // The stored token while the sign-in is remembered, else empty.
    QString loadIfRemembered();
    // Writes the token while the sign-in is remembered and session.bin does
    // not hold it already; false when a write was due and failed.
    bool keep(const QString &refreshToken);
    // Not remembered any more, session.bin deleted.
    void forget();
    // Not remembered any more; session.bin is deleted unless it holds
    // another token than the rejected one (another launcher of this user
    // stored a newer one) or cannot be read now.
    void forgetRejected(const QString &rejectedToken);

private:
    bool m_remembered = false;
    // What session.bin holds as far as this run knows; empty when unknown.
    QString m_onDisk;
};
