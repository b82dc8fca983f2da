#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Keeps the keyboard focus of its window on what is shown. Qt Quick leaves
// the focus on an item that is hidden (a page of a stack that another page
// replaced, a section that closed), and keys typed then still reach it: a
// Space would press a button nobody sees. When the item with the focus is
// hidden, the focus goes to the nearest of its parents that is shown (and
// enabled); a key that finds the focus on a hidden item moves it there
// first. The item itself draws nothing and takes no input; one per window.
class ShownFocusGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ShownFocusGuard(QQuickItem *parent = nullptr);
    ~ShownFocusGuard() override;

    // Where the focus goes from `item`: the nearest of it and its parents
    // that is shown and enabled; null for a null item.
    static QQuickItem *shownHolder(QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchWindow(QQuickWindow *window);
    // Follows the item with the focus: its hiding moves the focus away.
    void followFocus();
    void moveOffHidden();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusWatch;
    QMetaObject::Connection m_visibilityWatch;
};
