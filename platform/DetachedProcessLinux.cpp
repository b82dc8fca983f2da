#include "platform/DetachedProcess.h"

#include <QProcess>

namespace {
DetachedStartHandler &handler()
{
    static DetachedStartHandler h;
    return h;
}
} // namespace

void setDetachedStartHandler(DetachedStartHandler h)
{
    handler() = std::move(h);
}

bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory, qint64 *pid)
{
    if (handler())
        return handler()(program, arguments, workingDirectory);
    return QProcess::startDetached(program, arguments, workingDirectory, pid);
}
