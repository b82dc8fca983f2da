#pragma once

#include <QStringList>

// The names under which the views reach the service objects, in the order
// the launcher sets them. The launcher sets every one of them; the QML test
// runners define every one (as null where a runner has no such object), so
// a view never needs to ask whether a name exists.
const QStringList &contextPropertyNames();
