#pragma once

#include <QObject>

// Gives every native window of the launcher the dark window frame as soon as
// it has a platform window. Never swallows an event.
class DarkTitleBar : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;


    bool eventFilter(QObject *watched, QEvent *event) override;
};
