#pragma once

#include <QObject>

// Where the sign-in stands as the sign-in view sees it: signed out,
// restoring a stored sign-in found at start (the form waits for its
// outcome), or signed in. AuthService owns the one instance and moves it
// with what it announces; the view reads `authService.restoring`.
//
// A restore retried after the server was away does not hold the form
// again: only the start's restore is waited for.
class SignInState : public QObject {
    Q_OBJECT

public:
    enum class Phase { SignedOut, Restoring, SignedIn };
    Q_ENUM(Phase)

    enum class Event {
        // The start found a stored sign-in and will restore it.
        RestoreExpected,
        // The restore found nothing it could use and sent nothing.
        NothingToRestore,
        SignedIn,
        SignInFailed,
        RestoreFailed,
        // The server ended the session.
        SessionEnded,
        // The user signed out.
        SignedOut,
        // The session's tokens went away without an announcement (another
        // part of the program cleared them).
        SessionCleared,
    };
    Q_ENUM(Event)

    // The transition table.
    static Phase next(Phase phase, Event event);

    explicit SignInState(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    bool isRestoring() const { return m_phase == Phase::Restoring; }

    void handle(Event event);

Q_SIGNALS:
    void phaseChanged();
    void restoringChanged();

private:
    Phase m_phase = Phase::SignedOut;
};
