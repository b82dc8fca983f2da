#include "updates/GameFilePlacement.h"

#include "core/Log.h"
#include "platform/FileReplace.h"
#include "updates/FileDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

bool place(const QString &from, const QString &to, const std::atomic_bool &cancelled,
           FileWriteError *error)
{
    switch (replaceFile(from, to)) {
    case ReplaceResult::Done:
        return true;
    case ReplaceResult::Failed: {
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
    case ReplaceResult::CrossDevice:
        break;
    }
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = {EIO, in.errorString()};
        return false;
    }
    AtomicFileWriter out(to);
    if (!out.open()) {
        *error = out.error();
        return false;
    }
    QByteArray block;
    while (!(block = in.read(1024 * 1024)).isEmpty()) {
        if (cancelled)
            return false;
        if (!out.write(block)) {
            *error = out.error();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *error = {EIO, in.errorString()};
        return false;
    }
    if (!out.commit()) {
        *error = out.error();
        return false;
    }
    in.close();
    QFile::remove(from);
    return true;
}

} // namespace

bool moveIntoPlace(const QString &from, const QString &to, const std::atomic_bool &cancelled,
                   FileWriteError *error)
{
    if (place(from, to, cancelled, error))
        return true;
    if (!cancelled)
        logError(QStringLiteral("Could not move %1 to %2: %3").arg(from, to, error->reason));
    return false;
}

Placement placeDownloadedFile(const QString &downloaded, const QString &target, const QString &hash,
                              const std::atomic_bool &cancelled, const QString &digest)
{
    const bool matches = digest.isEmpty()
                             ? fileMatchesSha256(downloaded, hash)
                             : isSha256Hex(hash) && digest.compare(hash, Qt::CaseInsensitive) == 0;
    if (!matches) {
        QFile::remove(downloaded);
        return Placement::DigestMismatch;
    }
    if (target.isEmpty()) {
        QFile::remove(downloaded);
        return Placement::NoTarget;
    }
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Placement::NoFolder;
    FileWriteError error;
    if (moveIntoPlace(downloaded, target, cancelled, &error))
        return Placement::Done;
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    return error.isDiskFull() ? Placement::NoSpace : Placement::MoveFailed;
}
