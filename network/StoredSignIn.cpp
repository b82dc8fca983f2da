#include "network/StoredSignIn.h"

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

void StoredSignIn::forgetRejected(const QString &rejectedToken)
{
    m_remembered = false;
    setSessionError(QString());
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
    m_sessionError = error;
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
