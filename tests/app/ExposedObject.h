#pragma once

#include <QQmlContext>
#include <QQmlEngine>

// What the assembly exposed to QML under `name`, as its own type; null when
// nothing or something of another type is there.
template <typename T>
T *exposed(QQmlEngine &engine, const char *name)
{
    return qobject_cast<T *>(
        engine.rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject *>());
}
