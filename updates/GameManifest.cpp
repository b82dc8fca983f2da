#include "updates/GameManifest.h"

#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/FileDigest.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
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
        // A file or folder named like the marker (or the pending file, or
        // the list of the game's files), at any depth: at the top it would
        // take the marker's place, below it would make its folder read as
        // another game's.
        const QStringList parts = file.path.split(QLatin1Char('/'));
        const bool ownName = std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
            return part.compare(installMarkerFileName(), Qt::CaseInsensitive) == 0 ||
                   part.compare(installPendingFileName(), Qt::CaseInsensitive) == 0 ||
                   part.compare(installedFilesFileName(), Qt::CaseInsensitive) == 0 ||
                   part.compare(placingFilesFileName(), Qt::CaseInsensitive) == 0;
        });
        const bool bad = !isSafeRelativePath(file.path) || ownName || !isSha256Hex(file.hash) ||
                         !sizeOk || __builtin_add_overflow(sum, file.size, &sum) ||
                         paths.contains(file.path);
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
