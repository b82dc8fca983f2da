#include "updates/GameManifest.h"

#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/FileDigest.h"

#include <QJsonObject>
#include <QSet>

#include <cmath>

bool readManifestSize(const QJsonValue &value, qint64 *size, bool *given)
{
    *size = 0;
    *given = false;
    if (value.isUndefined())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // Compared as doubles: 2^53 is exact, and NaN fails every comparison.
    if (!(number >= 0.0 && number <= double(kMaxManifestFileSize)) || std::trunc(number) != number)
        return false;
    *size = qint64(number);
    *given = true;
    return true;
}

qint64 downloadLimit(const GameManifestFile &file, qint64 ceiling)
{
    return file.sizeGiven ? file.size : ceiling;
}

qint64 installerDownloadLimit(const QJsonValue &fileSize, qint64 unsizedCeiling, bool *named)
{
    qint64 size = 0;
    bool given = false;
    const bool real = readManifestSize(fileSize, &size, &given) && given && size > 0;
    if (named)
        *named = real;
    return real ? size : unsizedCeiling;
}

bool readManifestFiles(const QJsonArray &files, QList<GameManifestFile> *out, QString *badPath,
                       qint64 *total)
{
    out->clear();
    qint64 sum = 0;
    // One file named twice would be fetched twice into one place.
    QSet<QString> paths;
    paths.reserve(files.size());
    for (const QJsonValue &value : files) {
        const QJsonObject entry = value.toObject();
        GameManifestFile file;
        file.path = entry.value(QLatin1String("path")).toString();
        file.hash = entry.value(QLatin1String("hash")).toString();
        const bool sizeOk =
            readManifestSize(entry.value(QLatin1String("size")), &file.size, &file.sizeGiven);
        // A folder named like the marker (or the pending file, or the list
        // of the game's files) would take the marker's place in the install
        // folder.
        const QString top = file.path.section(QLatin1Char('/'), 0, 0);
        const bool bad = !isSafeRelativePath(file.path) ||
                         top.compare(installMarkerFileName(), Qt::CaseInsensitive) == 0 ||
                         top.compare(installPendingFileName(), Qt::CaseInsensitive) == 0 ||
                         top.compare(installedFilesFileName(), Qt::CaseInsensitive) == 0 ||
                         !isSha256Hex(file.hash) || !sizeOk ||
                         __builtin_add_overflow(sum, file.size, &sum) || paths.contains(file.path);
        if (bad) {
            *badPath = file.path;
            out->clear();
            return false;
        }
        paths.insert(file.path);
        out->append(file);
    }
    if (total)
        *total = sum;
    return true;
}
