/*
 * Turns a type name into the qrc address of its QML file by probing a fixed list of folders in the
 * module's resources.
 */
#include "ViewCatalog.h"

#include <QFile>
#include <QRegularExpression>

ViewCatalog::ViewCatalog(QObject *parent)
    : QObject(parent)
{
}

QUrl ViewCatalog::url(const QString &name) const
{
    static const QRegularExpression typeName(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    if (!typeName.match(name).hasMatch())
        return {};
    // The order decides: a name found in two folders resolves to the earlier one, and components
    // comes last.
    for (const char *folder : {"views/shell", "views/library", "views/servers", "views/friends",
                               "views/profile", "views/settings", "views/signin", "components"}) {
        const QString path =
            QStringLiteral("/QuarnsLauncher/%1/%2.qml").arg(QLatin1String(folder), name);
        if (QFile::exists(QLatin1Char(':') + path))
            return QUrl(QStringLiteral("qrc:") + path);
    }
    return {};
}
