/*
 * Guards against a second instance with flock() on a file per key, and derives the session number
 * and the socket path, which differs from the lock's path only by the missing ".lock".
 */
#include "platform/InstanceLock.h"

#include "platform/RuntimeDir.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace InstanceLock {

Result acquire(const QString &key)
{
    const QByteArray path = QFile::encodeName(runtimeDirectory() + '/' + key + ".lock");
    // Close-on-exec keeps a program started later from inheriting the descriptor and holding the
    // lock after this process ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::HeldElsewhere;
    // Does not wait: a lock already held, even by an earlier call here, fails at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::HeldElsewhere;
    }
    // fd stays open on purpose: the lock lives as long as the process.
    return Result::Acquired;
}

quint32 sessionNumber()
{
    bool ok = false;
    const quint32 fromEnv = qEnvironmentVariable("XDG_SESSION_ID").trimmed().toUInt(&ok);
    if (ok)
        return fromEnv;

    QFile file(QStringLiteral("/proc/self/sessionid"));
    if (file.open(QIODevice::ReadOnly)) {
        const quint32 fromProc = file.readAll().trimmed().toUInt(&ok);
        // 4294967295 means "no audit session".
        if (ok && fromProc != 0xFFFFFFFFu)
            return fromProc;
    }
    return 0;
}

QString handOverSocketPath(const QString &key)
{
    return runtimeDirectory() + '/' + key;
}

} // namespace InstanceLock
