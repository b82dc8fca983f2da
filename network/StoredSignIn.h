#pragma once

#include "core/StoredCredentials.h"

#include <QString>

#include <functional>

// The sign-in kept on this computer as this run sees it: whether the user
// chose "Stay signed in" (or a restore brought the choice back), which
// refresh token session.bin holds from this run's own reading or writing,
// and whether the last write of session.bin or of the trusted-device token
// (device.bin) failed. A token that session.bin holds already is not
// written again; a write that failed is tried again at the next change of
// the tokens.
class StoredSignIn {
public:
    bool isRemembered() const { return m_remembered; }
    void setRemembered(bool remembered) { m_remembered = remembered; }
    // Always true on Linux: the files are protected for this user.
    bool canStore() const { return true; }
    bool exists() const;

    // Reads session.bin; what it read counts as what it holds. email, when
    // given, receives the e-mail address kept with the token.
    QString load(StoredLoad *outcome = nullptr, QString *email = nullptr);
    // The stored token while the sign-in is remembered, else empty.
    QString loadIfRemembered();
    // Writes the token with the account's e-mail address while the sign-in
    // is remembered and session.bin does not hold that token already; false
    // when a write was due and failed. A trusted-device token whose write
    // failed is tried again here too.
    bool keep(const QString &refreshToken, const QString &email);
    // Not remembered any more, session.bin deleted.
    void forget();
    // The user's sign-out: as forget(), and where session.bin cannot be
    // deleted it is erased or noted as signed out (see
    // removeStoredSessionAtSignOut) and signOutError says so.
    void forgetAtSignOut();
    // Not remembered any more; session.bin is deleted unless it holds
    // another token than the rejected one (another launcher of this user
    // stored a newer one) or cannot be read now.
    void forgetRejected(const QString &rejectedToken);

    // Writes device.bin; a token that could not be written is kept in
    // memory and tried again with every keep().
    bool keepDeviceToken(const QString &token);

    // Why the stored sign-in, or the trusted-device token, could not be
    // written (for the user); empty while the file holds what it should or
    // nothing is to be kept.
    QString sessionSaveError() const { return m_sessionError; }
    QString deviceSaveError() const { return m_deviceError; }
    // What the last sign-out left of the stored sign-in on this computer,
    // when it could not be removed: where it lies, why, and whether it can
    // still sign in (for the user). Empty once removed, and from the next
    // sign-in on.
    QString signOutError() const { return m_signOutError; }
    // Runs whenever one of the two changes.
    void setSaveStateListener(std::function<void()> listener) { m_listener = std::move(listener); }

private:
    void setSessionError(const QString &error);
    void setDeviceError(const QString &error);
    void setSignOutError(const QString &error);
    bool writeDeviceToken();

    bool m_remembered = false;
    // What session.bin holds as far as this run knows; empty when unknown.
    QString m_onDisk;
    // A trusted-device token that is still to be written.
    QString m_pendingDevice;
    QString m_sessionError;
    QString m_deviceError;
    QString m_signOutError;
    std::function<void()> m_listener;
};
