#include "network/StoredSignIn.h"

bool StoredSignIn::exists() const
{
    return hasStoredSessionFile();
}

QString StoredSignIn::load(StoredLoad *outcome)
{
    const QString token = loadStoredSession(outcome);
    m_onDisk = token;
    return token;
}

QString StoredSignIn::loadIfRemembered()
{
    return m_remembered ? load() : QString();
}

bool StoredSignIn::keep(const QString &refreshToken)
{
    if (!m_remembered || (!m_onDisk.isEmpty() && refreshToken == m_onDisk))
        return true;
    if (!storeSession(refreshToken))
        return false;
    m_onDisk = refreshToken;
    return true;
}

void StoredSignIn::forget()
{
    m_remembered = false;
    m_onDisk.clear();
    clearStoredSession();
}

void StoredSignIn::forgetRejected(const QString &rejectedToken)
{
    m_remembered = false;
    StoredLoad outcome;
    const QString stored = load(&outcome);
    if ((stored.isEmpty() && outcome != StoredLoad::Unavailable) || stored == rejectedToken)
        forget();
}
