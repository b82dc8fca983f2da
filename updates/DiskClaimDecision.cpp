#include "updates/DiskClaimDecision.h"

#include "updates/DiskClaim.h"

#include <QMetaObject>

DiskClaimDecision::DiskClaimDecision(QObject *parent)
    : QObject(parent)
{
}

DiskClaimDecision::~DiskClaimDecision()
{
    // What the thread tells after this is gone is dropped with the object's
    // posted events.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool DiskClaimDecision::decideNowOrSoon(Decide decide)
{
    {
        const DiskClaim::Turn now(std::try_to_lock);
        if (now.held()) {
            decide();
            return true;
        }
    }
    // The thread ends before the object does (joined): it may post to it.
    m_thread = std::thread([this, decide = std::move(decide)] {
        {
            const DiskClaim::Turn turn(&m_stop, [this] {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_stop)
                            return;
                        m_waitsElsewhere = true;
                        Q_EMIT waitingForOtherLauncher();
                    },
                    Qt::QueuedConnection);
            });
            if (!turn.held() || m_stop)
                return;
            decide();
        }
        // Told with the turn let go: whatever follows may take it at once.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_stop)
                    return;
                m_waitsElsewhere = false;
                Q_EMIT decided();
            },
            Qt::QueuedConnection);
    });
    return false;
}

void DiskClaimDecision::stop()
{
    m_stop = true;
}
