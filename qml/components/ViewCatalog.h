#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

// Finds the views that other parts of the launcher add to the module, by
// their type name, so the main window can host a view as soon as its file is
// part of the module and show a plain empty page until then.
class ViewCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewCatalog(QObject *parent = nullptr);

    // The module address of "views/<feature>/<name>.qml" or else "components/<name>.qml";
    // empty when the module holds neither or the name is not a plain type name.
    Q_INVOKABLE QUrl url(const QString &name) const;
};
