#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

// A decision on disk claims made in one claims turn held over all of it
// (DiskClaim::Turn): at once where the turn is free, else on a thread of
// its own once the turn is had, so whoever asks (the GUI thread) never
// waits for another launcher's hold of it. A turn held long is waited for,
// never decided without. A stop (or the object's end) ends a wait: the
// decision is then not made and decided() does not come.
class DiskClaimDecision : public QObject {
    Q_OBJECT

public:
    // Runs with the turn held, on the thread that asked or on the
    // decision's own: it reaches only what it carries.
    using Decide = std::function<void()>;

    explicit DiskClaimDecision(QObject *parent = nullptr);
    // Ends a wait; waits for a decision being made.
    ~DiskClaimDecision() override;
    DiskClaimDecision(const DiskClaimDecision &) = delete;
    DiskClaimDecision &operator=(const DiskClaimDecision &) = delete;

    // True when the turn was free and decide has run; else it runs once the
    // turn is had, and decided() follows. Once per object.
    bool decideNowOrSoon(Decide decide);
    // Ends a wait; a decision made meanwhile is dropped unreported.
    void stop();
    // The user's launcher in another session holds the turn.
    bool waitsForOtherLauncher() const { return m_waitsElsewhere; }

Q_SIGNALS:
    void waitingForOtherLauncher();
    void decided();

private:
    std::atomic_bool m_stop{false};
    std::thread m_thread;
    bool m_waitsElsewhere = false;
};
