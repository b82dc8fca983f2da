/*
 * Filters events to apply the dark frame when a window is shown or its platform surface appears.
 */
#include "core/DarkTitleBar.h"

#include "platform/DarkFrame.h"

#include <QPlatformSurfaceEvent>
#include <QWindow>

bool DarkTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    const bool surfaceCreated =
        event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated;
    if (event->type() != QEvent::Show && !surfaceCreated)
        return false;
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    // A show can come before the platform window exists; SurfaceCreated then brings another try.
    if (window->handle())
        applyDarkWindowFrame(window);
    return false;
}
