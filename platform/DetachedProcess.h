#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a program detached from the launcher, which neither waits for it nor
// reads its exit code. Never through a shell: every argument reaches the
// program as it is. An empty working folder keeps the launcher's own.
// Returns false when the program could not be started; pid, when given,
// receives the new process id.
bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory = {}, qint64 *pid = nullptr);

// Tests put a recorder in place of the real start; an empty handler restores
// it. The handler's result is what startDetachedProcess returns.
using DetachedStartHandler = std::function<bool(
    const QString &program, const QStringList &arguments, const QString &workingDirectory)>;
void setDetachedStartHandler(DetachedStartHandler handler);

// Starts the program held open at fd, detached, with the arguments: the very
// file that was opened (and checked), whatever its path names by now. A
// script's interpreter reads it through /proc/self/fd. A recording handler
// sees name as the program. Returns false when it could not be started.
bool startDetachedFromFile(int fd, const QString &name, const QStringList &arguments);
