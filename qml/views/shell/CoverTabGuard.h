#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Keeps the keyboard off the controls a panel lies over. While `active`,
// a Tab that lands on a control inside `area` whose middle is under `cover`
// goes on, in the same direction, to the next control that is not covered;
// the panel's own controls and everything beside it stay in the order. The
// keys are first handled as usual (a control that takes Tab itself keeps
// it); only where the focus lands is corrected. A covered control never
// keeps the focus otherwise either (the panel came over it, or the focus was
// put there): the focus goes to the cover itself, before any key reaches
// the control. The item itself draws nothing and takes no input.
class CoverTabGuard : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *cover READ cover WRITE setCover NOTIFY coverChanged)
    Q_PROPERTY(QQuickItem *area READ area WRITE setArea NOTIFY areaChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit CoverTabGuard(QQuickItem *parent = nullptr);
    ~CoverTabGuard() override;

    QQuickItem *cover() const { return m_cover; }
    void setCover(QQuickItem *cover);
    QQuickItem *area() const { return m_area; }
    void setArea(QQuickItem *area);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // Whether `item` lies inside `area` with its middle under `cover`.
    Q_INVOKABLE bool isCovered(QQuickItem *item) const;

    // 1 for a key that moves the focus forward, -1 backward, 0 for others:
    // Tab and Backtab (Shift+Tab) without Ctrl or Alt, as Qt Quick reads them.
    static int tabDirection(int key, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void coverChanged();
    void areaChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchWindow(QQuickWindow *window);
    // The focus moved by a Tab in `direction` and landed on a covered
    // control: on to the next one that is not.
    void skipCovered(QQuickWindow *window, bool forward);
    // The focus lies under the cover: it goes to the cover.
    void keepFocusUncovered();

    QPointer<QQuickItem> m_cover;
    QPointer<QQuickItem> m_area;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusWatch;
    QList<QMetaObject::Connection> m_coverWatch;
    bool m_active = false;
    // The key is being handed on to the window by the filter itself.
    bool m_delivering = false;
};
