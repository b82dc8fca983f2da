#pragma once

#include <QString>

// One instance per user and login session.
namespace InstanceLock {

enum class Result {
    Acquired,     // this process is the first instance; the lock is held until exit
    HeldElsewhere // another process holds it (or the lock could not be taken)
};

// Takes the exclusive lock "<runtime dir>/<key>.lock" and keeps it for the
// whole run. Never released explicitly; the kernel drops it at process exit.
Result acquire(const QString &key);

// Number of the login session this process runs in: XDG_SESSION_ID when it
// is numeric, else /proc/self/sessionid, else 0.
quint32 sessionNumber();

// Full path of the hand-over socket that belongs to the key.
QString handOverSocketPath(const QString &key);

} // namespace InstanceLock
