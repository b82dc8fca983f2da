#include "CoverTabGuard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace {

// More controls than any window of the launcher has; the chain is a ring, so
// this only ends a walk that would otherwise go round for ever.
constexpr int kMaxSteps = 1000;

// The item whose place in the Tab chain the focus stands on: the focused
// item, or the nearest of its parents that is in the chain (a list whose
// row has the focus). Qt Quick moves on from there too.
QQuickItem *chainItem(QQuickItem *item, QQuickItem *contentItem)
{
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->activeFocusOnTab() || at == contentItem)
            return at;
    }
    return item;
}

} // namespace

CoverTabGuard::CoverTabGuard(QQuickItem *parent)
    : QQuickItem(parent)
{
}

CoverTabGuard::~CoverTabGuard()
{
    watchWindow(nullptr);
}

void CoverTabGuard::setCover(QQuickItem *cover)
{
    if (m_cover == cover)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_coverWatch))
        disconnect(c);
    m_coverWatch.clear();
    m_cover = cover;
    // A panel that slides in comes over the focus on its way.
    if (m_cover) {
        for (auto change : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                            &QQuickItem::heightChanged, &QQuickItem::visibleChanged})
            m_coverWatch.append(connect(m_cover, change, this, &CoverTabGuard::keepFocusUncovered));
    }
    Q_EMIT coverChanged();
}

void CoverTabGuard::setArea(QQuickItem *area)
{
    if (m_area == area)
        return;
    m_area = area;
    Q_EMIT areaChanged();
}

void CoverTabGuard::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    keepFocusUncovered();
    Q_EMIT activeChanged();
}

int CoverTabGuard::tabDirection(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        return 0;
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)))
        return -1;
    if (key == Qt::Key_Tab)
        return 1;
    return 0;
}

bool CoverTabGuard::isCovered(QQuickItem *item) const
{
    if (!item || !m_area || !m_cover || !m_cover->isVisible() || !m_area->isAncestorOf(item))
        return false;
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QRectF covered =
        m_cover->mapRectToScene(QRectF(0, 0, m_cover->width(), m_cover->height()));
    return covered.contains(middle);
}

void CoverTabGuard::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void CoverTabGuard::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_focusWatch);
    m_window = window;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    m_focusWatch = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                           &CoverTabGuard::keepFocusUncovered);
}

void CoverTabGuard::keepFocusUncovered()
{
    // A Tab under way is set right by skipCovered once it has landed.
    if (!m_active || m_delivering || !m_window || !m_cover)
        return;
    if (isCovered(m_window->activeFocusItem()))
        m_cover->forceActiveFocus(Qt::OtherFocusReason);
}

bool CoverTabGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_delivering || !m_active || watched != m_window)
        return false;
    keepFocusUncovered();
    const auto *key = static_cast<QKeyEvent *>(event);
    const int direction = tabDirection(key->key(), key->modifiers());
    if (direction == 0)
        return false;

    // The window handles the key first, as it would without the guard; then
    // the focus is moved on if it landed under the cover.
    const QPointer<CoverTabGuard> self(this);
    const QPointer<QQuickWindow> window(m_window);
    m_delivering = true;
    QCoreApplication::sendEvent(watched, event);
    if (!self)
        return true;
    m_delivering = false;
    if (window && m_active)
        skipCovered(window, direction > 0);
    return true;
}

void CoverTabGuard::skipCovered(QQuickWindow *window, bool forward)
{
    QQuickItem *focused = window->activeFocusItem();
    if (!isCovered(focused))
        return;
    QQuickItem *start = chainItem(focused, window->contentItem());
    QQuickItem *at = start;
    for (int step = 0; step < kMaxSteps; ++step) {
        QQuickItem *next = at->nextItemInFocusChain(forward);
        if (!next || next == at || next == start)
            return;
        if (!isCovered(next)) {
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
        at = next;
    }
}
