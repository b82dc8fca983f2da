/*
 * Picks the changelog entries above the running version and turns each into a map for the views,
 * with its lines in the asked language or English.
 */
#include "updates/ReleaseNotes.h"

#include <QJsonArray>
#include <QStringList>
#include <QVariantMap>
#include <QVersionNumber>

QVariantList releaseNotesFrom(const QJsonObject &changelog, const QString &runningVersion,
                              const QString &language)
{
    const QVersionNumber running = QVersionNumber::fromString(runningVersion);
    QVariantList notes;
    for (const QJsonValue &value : changelog.value(QLatin1String("entries")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString version = entry.value(QLatin1String("version")).toString();
        // Segments compare as numbers, so 1.10.0 is above 1.9.0. Text after the number is ignored:
        // 1.2.0-beta counts as 1.2.0 and is skipped when 1.2.0 runs.
        if (version.isEmpty() ||
            QVersionNumber::compare(QVersionNumber::fromString(version), running) <= 0)
            continue;
        QJsonArray source = entry.value(language).toArray();
        // Only an empty array falls back to English; one that holds nothing but blank lines does
        // not, and its entry is dropped below.
        if (source.isEmpty())
            source = entry.value(QLatin1String("en")).toArray();
        QStringList lines;
        for (const QJsonValue &line : source) {
            const QString text = line.toString().trimmed();
            if (!text.isEmpty())
                lines.append(text);
        }
        if (lines.isEmpty())
            continue;
        notes.append(
            QVariantMap{{QStringLiteral("version"), version},
                        {QStringLiteral("date"), entry.value(QLatin1String("date")).toString()},
                        {QStringLiteral("lines"), lines}});
    }
    return notes;
}
