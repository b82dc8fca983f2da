/*
 * Moves SIGTERM and SIGINT out of signal context through a non-blocking pipe. The handler writes
 * one byte per signal; a socket notifier wakes the event loop, which drains the pipe and emits one
 * Qt signal per byte. The pipe is global because a signal handler receives no object pointer.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

int g_pipe[2] = {-1, -1};

void onTerminationSignal(int sig)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const char byte = char(sig);
    // A full pipe already holds a request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void restoreDefaults()
{
    for (int sig : kSignals)
        ::signal(sig, SIG_DFL);
}

} // namespace

TerminationSignalListener::TerminationSignalListener(QObject *parent)
    : QObject(parent)
{
}

TerminationSignalListener::~TerminationSignalListener()
{
    if (!m_notifier)
        return;
    // Comes before the pipe is closed, so a late signal cannot make the handler write to a closed
    // or reused descriptor.
    restoreDefaults();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool TerminationSignalListener::listen()
{
    if (m_notifier)
        return true;
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Another listener owns the pipe, or there is none to be had.
        return false;
    }
    // Pipe and notifier are ready before the handler is installed, so the first signal already has
    // somewhere to go.
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignalListener::onReadable);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
    return true;
}

QString TerminationSignalListener::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    }
    return QString::number(signalNumber);
}

void TerminationSignalListener::onReadable()
{
    char buffer[16];
    for (;;) {
        const ssize_t count = ::read(g_pipe[0], buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        // An empty pipe gives -1 with EAGAIN, which ends the draining.
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT terminationRequested(int(buffer[i]));
    }
}
