#include "ShownFocusGuard.h"

#include <QEvent>
#include <QQuickWindow>

namespace {

// Deeper than any nesting of focus scopes in the launcher's windows.
constexpr int kMaxRounds = 16;

} // namespace

ShownFocusGuard::ShownFocusGuard(QQuickItem *parent)
    : QQuickItem(parent)
{
}

ShownFocusGuard::~ShownFocusGuard()
{
    watchWindow(nullptr);
}

QQuickItem *ShownFocusGuard::shownHolder(QQuickItem *item)
{
    QQuickItem *at = item;
    while (at && !(at->isVisible() && at->isEnabled()) && at->parentItem())
        at = at->parentItem();
    return at;
}

void ShownFocusGuard::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void ShownFocusGuard::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_focusWatch);
    disconnect(m_visibilityWatch);
    m_window = window;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    m_focusWatch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                           &ShownFocusGuard::followFocus);
    followFocus();
}

void ShownFocusGuard::followFocus()
{
    disconnect(m_visibilityWatch);
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (!focused)
        return;
    // Later, not inside the change that hides it: what takes the focus on
    // purpose at the same time (a page that was shown instead) comes first.
    m_visibilityWatch = connect(focused, &QQuickItem::visibleChanged, this, [this] {
        QMetaObject::invokeMethod(this, &ShownFocusGuard::moveOffHidden, Qt::QueuedConnection);
    });
}

void ShownFocusGuard::moveOffHidden()
{
    // A shown holder that is a focus scope hands the focus down to the
    // child that had it in there, which may be hidden too: each round lets
    // go of one hidden item.
    for (int round = 0; round < kMaxRounds && m_window; ++round) {
        QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || focused->isVisible())
            return;
        QQuickItem *holder = shownHolder(focused);
        focused->setFocus(false, Qt::OtherFocusReason);
        if (holder && holder != focused)
            holder->forceActiveFocus(Qt::OtherFocusReason);
    }
}

bool ShownFocusGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        moveOffHidden();
    return false;
}
