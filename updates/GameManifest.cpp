#include "updates/GameManifest.h"

#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/FileDigest.h"

#include <QJsonObject>
#include <QVariant>

bool readManifestFiles(const QJsonArray &files, QList<GameManifestFile> *out, QString *badPath)
{
    out->clear();
    for (const QJsonValue &value : files) {
        const QJsonObject entry = value.toObject();
        GameManifestFile file;
        file.path = entry.value(QLatin1String("path")).toString();
        file.hash = entry.value(QLatin1String("hash")).toString();
        file.size = entry.value(QLatin1String("size")).toVariant().toLongLong();
        const bool bad = !isSafeRelativePath(file.path) ||
                         file.path.compare(installMarkerFileName(), Qt::CaseInsensitive) == 0 ||
                         !isSha256Hex(file.hash) || file.size < 0;
        if (bad) {
            *badPath = file.path;
            out->clear();
            return false;
        }
        out->append(file);
    }
    return true;
}
