/*
 * Keeps the refresh token and the trusted-device token on disk in step with the running session,
 * and holds the texts that tell the user when that failed. m_remembered decides whether keep() may
 * write the session; m_onDisk, set by load() and by a successful write, spares writing an
 * unchanged token. Results of writing and removing pass through three error setters that share one
 * listener.
 */
#include "network/StoredSignIn.h"

#include "core/SystemErrorText.h"

#include <QCoreApplication>
#include <QDir>

bool StoredSignIn::exists() const
{
    return hasStoredSessionFile();
}

QString StoredSignIn::load(StoredLoad *outcome, QString *email)
{
    const QString token = loadStoredSession(outcome, email);
    m_onDisk = token;
    return token;
}

QString StoredSignIn::loadIfRemembered()
{
    return m_remembered ? load() : QString();
}

bool StoredSignIn::keep(const QString &refreshToken, const QString &email)
{
    // A session again: what the last sign-out left is said no more.
    setSignOutError(QString());
    if (!m_pendingDevice.isEmpty())
        writeDeviceToken();
    if (!m_remembered) {
        // Nothing is to be kept, so nothing failed.
        setSessionError(QString());
        return true;
    }
    // The address alone is no reason to write: it goes with the next token.
    if (!m_onDisk.isEmpty() && refreshToken == m_onDisk)
        return true;
    // The failure decides here, not the return value: false without a failure empties m_onDisk, so
    // the next keep() writes again. After a real failure m_onDisk stays as it was, and the new
    // token still differs from it.
    StoreFailure failure;
    const bool stored = storeSession(refreshToken, email, &failure);
    if (failure.isSet()) {
        setSessionError(describeStoreFailure(storedSessionPath(), failure));
        return false;
    }
    // An empty token deletes the file: then it holds nothing.
    m_onDisk = stored ? refreshToken : QString();
    setSessionError(QString());
    return true;
}

void StoredSignIn::forget()
{
    m_remembered = false;
    m_onDisk.clear();
    clearStoredSession();
    setSessionError(QString());
}

void StoredSignIn::forgetAtSignOut()
{
    m_remembered = false;
    m_onDisk.clear();
    setSessionError(QString());
    const StoredSessionRemoval removal = removeStoredSessionAtSignOut();
    if (removal.removed) {
        setSignOutError(QString());
        return;
    }
    const QString where = QDir::toNativeSeparators(storedSessionPath()) + QStringLiteral(": ") +
                          systemErrorText(removal.error);
    // Tested from the mildest leftover to the worst; the first that holds picks the text, whose %1
    // becomes the path and the system's reason.
    QString text;
    if (removal.emptied)
        text = QCoreApplication::translate(
            "StoredSignIn", "The stored sign-in could not be removed from this computer "
                            "(%1). Its content was erased, so it can sign nobody in.");
    else if (removal.marked)
        text = QCoreApplication::translate(
            "StoredSignIn", "The stored sign-in could not be removed or erased on this "
                            "computer (%1). The launcher will not sign in with it again; "
                            "delete the file once its folder can be written.");
    else
        text = QCoreApplication::translate(
            "StoredSignIn", "The stored sign-in could not be removed or erased on this "
                            "computer (%1), nor could the sign-out be noted. Delete the file "
                            "yourself: until then the next start may sign this account in "
                            "again.");
    setSignOutError(text.arg(where));
}

void StoredSignIn::forgetRejected(const QString &rejectedToken)
{
    m_remembered = false;
    setSessionError(QString());
    // The file is read anew because its token may have changed since this run last saw it. With
    // "A" rejected, a stored "A" is deleted and a stored "B" stays, though this run no longer
    // remembers the sign-in.
    StoredLoad outcome;
    const QString stored = load(&outcome);
    if ((stored.isEmpty() && outcome != StoredLoad::Unavailable) || stored == rejectedToken)
        forget();
}

bool StoredSignIn::keepDeviceToken(const QString &token)
{
    m_pendingDevice = token;
    return writeDeviceToken();
}

bool StoredSignIn::writeDeviceToken()
{
    StoreFailure failure;
    // False without a failure set counts as done: the pending token is dropped and the error text
    // cleared.
    if (!storeDeviceToken(m_pendingDevice, &failure) && failure.isSet()) {
        setDeviceError(describeStoreFailure(deviceTokenPath(), failure));
        return false;
    }
    m_pendingDevice.clear();
    setDeviceError(QString());
    return true;
}

void StoredSignIn::setSessionError(const QString &error)
{
    if (m_sessionError == error)
        return;
    // Stored before the listener runs, so a listener that asks for the text gets the new one.
    m_sessionError = error;
    if (m_listener)
        m_listener();
}

void StoredSignIn::setSignOutError(const QString &error)
{
    if (m_signOutError == error)
        return;
    m_signOutError = error;
    if (m_listener)
        m_listener();
}

void StoredSignIn::setDeviceError(const QString &error)
{
    if (m_deviceError == error)
        return;
    m_deviceError = error;
    if (m_listener)
        m_listener();
}
