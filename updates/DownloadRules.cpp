/*
 * Checks download addresses and version texts, builds a file's URL path and temporary name, and
 * clears old temporary files from a folder. The functions don't call each other, but two are tied:
 * removeDownloadLeftovers recognises by pattern the names temporaryGameFileName builds, so a
 * changed prefix must change in both.
 */
#include "updates/DownloadRules.h"

#include "platform/HeldFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {
constexpr int kMaxFileNameBytes = 255;
constexpr int kMaxVersionLength = 64;
} // namespace

bool isAllowedDownloadUrl(const QString &value)
{
    if (value.trimmed().isEmpty())
        return false;
    const QUrl url(value, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"));
}

QString encodeFilePath(const QString &path)
{
    // Split before encoding, since encoding the whole path would turn "/" into "%2F". "a b/c#1"
    // gives "a%20b/c%231"; empty segments survive, so doubled slashes stay.
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

QString temporaryGameFileName(int gameId, const QString &path)
{
    const QString prefix = QStringLiteral("game_%1_").arg(gameId);
    QString name = prefix + QString(path).replace(QLatin1Char('/'), QLatin1Char('_'));
    // The limit counts UTF-8 bytes, not characters: 130 Cyrillic letters already take 260.
    if (name.toUtf8().size() <= kMaxFileNameBytes)
        return name;
    // The hash is 64 hex digits whatever the path's length, so this name always fits.
    return prefix +
           QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isPlainVersion(const QString &version)
{
    // "1..2" has to be refused here, as each of its characters passes the loop below.
    if (version.isEmpty() || version.size() > kMaxVersionLength ||
        version.contains(QLatin1String("..")))
        return false;
    for (QChar c : version) {
        const char16_t u = c.unicode();
        // Explicit ASCII ranges, because QChar's own letter and digit tests also accept other
        // scripts.
        const bool plain = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                           (u >= 'A' && u <= 'Z') || u == '.' || u == '-' || u == '_';
        if (!plain)
            return false;
    }
    return true;
}

QStringList removeDownloadLeftovers(const QString &folder, const QDateTime &startedAt)
{
    static const QRegularExpression temporaryName(
        QStringLiteral("^(game_\\d+_.+|RerideDudaRuvedidiSetup-.+\\.removing-[0-9a-z]+)$"));
    QStringList removed;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is never a file of ours; what it names is left alone.
        if (entry.isSymLink() || !entry.isFile() ||
            !temporaryName.match(entry.fileName()).hasMatch())
            continue;
        // A file changed exactly at startedAt counts as new and stays.
        if (entry.lastModified() >= startedAt)
            continue;
        if (removeUnlessHeld(entry.absoluteFilePath()) == LeftoverRemoval::Removed)
            removed.append(entry.fileName());
    }
    return removed;
}
