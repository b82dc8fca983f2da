#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts a program detached from the launcher, which neither waits for it nor
// reads its exit code. Never through a shell: every argument reaches the
// program as it is. An empty working folder keeps the launcher's own.
// Returns false when the program could not be started; pid, when given,
// receives the new process id, and error why the start failed: the system's
// error number of the change into the working folder or of the program's
// start (ENOEXEC for a file that is no program of this system, EACCES for
// one that may not be run, ENOENT for a missing interpreter or loader), 0
// when it started or a recording handler stands in.
bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory = {}, qint64 *pid = nullptr,
                          int *error = nullptr);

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
