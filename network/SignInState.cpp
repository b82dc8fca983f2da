/*
 * Turns sign-in events into phases: handle() asks the table in next() for the following phase and
 * signals only real changes, so an event that leaves the phase alone stays silent.
 */
#include "network/SignInState.h"

SignInState::Phase SignInState::next(Phase phase, Event event)
{
    switch (event) {
    case Event::RestoreExpected:
        // Once signed in, a late RestoreExpected changes nothing.
        return phase == Phase::SignedOut ? Phase::Restoring : phase;
    case Event::SignedIn:
        return Phase::SignedIn;
    case Event::NothingToRestore:
        return phase == Phase::Restoring ? Phase::SignedOut : phase;
    case Event::SessionCleared:
        // A restore runs with a refresh token only, which counts as signed
        // out; it is not over because of that.
        return phase == Phase::SignedIn ? Phase::SignedOut : phase;
    case Event::SignInFailed:
    case Event::RestoreFailed:
    case Event::SessionEnded:
    case Event::SignedOut:
        return Phase::SignedOut;
    }
    return phase;
}

SignInState::SignInState(QObject *parent)
    : QObject(parent)
{
}

void SignInState::handle(Event event)
{
    const Phase after = next(m_phase, event);
    if (after == m_phase)
        return;
    // Read before m_phase changes: SignedOut to SignedIn emits phaseChanged alone, Restoring to
    // SignedIn emits restoringChanged too.
    const bool wasRestoring = isRestoring();
    m_phase = after;
    Q_EMIT phaseChanged();
    if (wasRestoring != isRestoring())
        Q_EMIT restoringChanged();
}
