#include "services/InstallSafety.h"

#include "core/Config.h"
#include "core/GamesFolder.h"
#include "platform/MountPoints.h"
#include "services/GameFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

constexpr int kMaxRelativePathLength = 1024;

const QRegularExpression &reservedDeviceName()
{
    static const QRegularExpression expression(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Characters a file name must not hide: C0 and C1 controls, and the
// invisible format characters that reorder or hide text (bidirectional
// overrides, zero-width characters), so a listed name reads as it is.
bool isHiddenOrControl(char32_t u)
{
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
        return true;
    if (u == 0x061c || u == 0x180e || (u >= 0x200b && u <= 0x200f) ||
        (u >= 0x202a && u <= 0x202e) || (u >= 0x2060 && u <= 0x2069) || u == 0xfeff)
        return true;
    return false;
}

// The longest name a Linux file system accepts, in bytes.
constexpr qsizetype kMaxSegmentBytes = 255;

bool isSameOrInside(const QString &path, const QString &folder, Qt::CaseSensitivity cs)
{
    if (path.compare(folder, cs) == 0)
        return true;
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    return path.startsWith(folder + QLatin1Char('/'), cs);
}

bool isStrictlyInside(const QString &path, const QString &folder, Qt::CaseSensitivity cs)
{
    return path.compare(folder, cs) != 0 && isSameOrInside(path, folder, cs);
}

// The path as written and, when it exists, the path it leads to.
QStringList pathForms(const QString &path)
{
    QStringList forms{normalFolderPath(path)};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !forms.contains(canonical))
        forms.append(canonical);
    return forms;
}

QString environmentFolder(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

// The folders protected themselves and with every ancestor.
QStringList listedFolders()
{
    const QString home = QDir::homePath();
    QStringList folders{home, QCoreApplication::applicationDirPath(),
                        Config::instance().installPath()};
    folders += sharedFolders();
    folders += {environmentFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config")),
                environmentFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share")),
                environmentFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache")),
                environmentFolder("XDG_STATE_HOME", home + QStringLiteral("/.local/state")),
                home + QStringLiteral("/.local/bin"),
                qEnvironmentVariable("XDG_RUNTIME_DIR")};
    for (QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
          QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation})
        folders += QStandardPaths::standardLocations(location);
    return folders;
}

} // namespace

QString normalFolderPath(const QString &folder)
{
    return QDir::cleanPath(QDir(QDir::fromNativeSeparators(folder)).absolutePath());
}

QStringList systemFolders()
{
    return {QStringLiteral("/bin"),   QStringLiteral("/boot"),   QStringLiteral("/dev"),
            QStringLiteral("/etc"),   QStringLiteral("/lib"),    QStringLiteral("/lib32"),
            QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/proc"),
            QStringLiteral("/sbin"),  QStringLiteral("/sys"),    QStringLiteral("/usr")};
}

QStringList sharedFolders()
{
    return {QStringLiteral("/home"),     QStringLiteral("/root"),  QStringLiteral("/opt"),
            QStringLiteral("/srv"),      QStringLiteral("/var"),   QStringLiteral("/tmp"),
            QStringLiteral("/mnt"),      QStringLiteral("/media"), QStringLiteral("/run"),
            QStringLiteral("/run/media")};
}

namespace {

// insideSystem: a folder anywhere inside the system's own folders counts
// too, not only those folders and the folders above them.
bool isProtectedForm(const QStringList &forms, bool insideSystem);

} // namespace

bool isProtectedFolder(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return true;
    return isProtectedForm(pathForms(folder), true);
}

bool isProtectedPathItself(const QString &path)
{
    if (path.trimmed().isEmpty())
        return true;
    return isProtectedForm({normalFolderPath(path)}, true);
}

bool isNeverFilled(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return true;
    return isProtectedForm(pathForms(folder), false);
}

namespace {

bool isProtectedForm(const QStringList &forms, bool insideSystem)
{
    const QStringList mounts = mountPoints();
    for (const QString &n : forms) {
        if (QDir(n).isRoot() || !n.contains(QLatin1Char('/')))
            return true;
        for (const QString &mount : mounts) {
            if (n.compare(mount, Qt::CaseInsensitive) == 0)
                return true;
        }
    }

    for (const QString &entry : listedFolders()) {
        if (entry.trimmed().isEmpty())
            continue;
        for (const QString &p : pathForms(entry)) {
            for (const QString &n : forms) {
                // The folder is the listed one or an ancestor of it.
                if (isSameOrInside(p, n, Qt::CaseInsensitive))
                    return true;
            }
        }
    }

    for (const QString &system : systemFolders()) {
        for (const QString &s : pathForms(system)) {
            for (const QString &n : forms) {
                if (insideSystem ? isSameOrInside(n, s, Qt::CaseInsensitive)
                                 : isSameOrInside(s, n, Qt::CaseInsensitive))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.size() > kMaxRelativePathLength)
        return false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path.at(i).unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= path.size() || !QChar::isLowSurrogate(path.at(i + 1).unicode()))
                return false;
            if (isHiddenOrControl(QChar::surrogateToUcs4(u, path.at(i + 1).unicode())))
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(u) || isHiddenOrControl(u))
            return false;
        switch (u) {
        case u'"':
        case u'*':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'\\':
        case u'|':
            return false;
        default:
            break;
        }
    }
    if (path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        if (segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')) ||
            segment.startsWith(QLatin1Char(' ')))
            return false;
        if (reservedDeviceName().match(segment).hasMatch())
            return false;
        if (segment.toUtf8().size() > kMaxSegmentBytes)
            return false;
    }
    return true;
}

namespace {

// The install folder and the path inside it that relativePath names, by
// their text alone; false where the path may not be one of the game's.
bool pathInside(const QString &installDir, const QString &relativePath, QString *folder,
                QString *target)
{
    if (installDir.trimmed().isEmpty() || !isSafeRelativePath(relativePath))
        return false;
    *folder = normalFolderPath(installDir);
    *target = QDir::cleanPath(*folder + QLatin1Char('/') + relativePath);
    return isStrictlyInside(*target, *folder, Qt::CaseSensitive);
}

} // namespace

QString resolveStartFile(const QString &installDir, const QString &relativePath)
{
    QString d, t;
    if (!pathInside(installDir, relativePath, &d, &t))
        return {};

    // A symlink that already exists on the way (the folder, a subfolder or
    // the file itself) must not lead out of the install folder.
    const QString base = QFileInfo(d).canonicalFilePath();
    if (base.isEmpty())
        return t; // nothing exists yet, so nothing can lead elsewhere
    QString existing = t;
    QString rest;
    while (existing != d) {
        const QFileInfo info(existing);
        if (info.exists())
            break;
        // A dangling symlink exists as a link only; where it leads is unknown.
        if (info.isSymLink())
            return {};
        rest = QLatin1Char('/') + info.fileName() + rest;
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    if (!isStrictlyInside(canonical + rest, base, Qt::CaseSensitive))
        return {};
    return t;
}

namespace {

// The path with every link among its folders followed, as far as they
// exist; its last part as written. Empty when a link on the way leads
// nowhere.
QString followFolderLinks(const QString &path)
{
    QString existing = QFileInfo(path).path();
    QString rest = QLatin1Char('/') + QFileInfo(path).fileName();
    for (;;) {
        const QFileInfo info(existing);
        if (info.exists())
            break;
        if (info.isSymLink() || existing == QLatin1String("/"))
            return {};
        rest = QLatin1Char('/') + info.fileName() + rest;
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? QString() : QDir::cleanPath(canonical + rest);
}

// d: the install folder's normal form; t: the file's path in it. A link on
// the way is followed only once, and only where it stays inside.
GameFilePlace resolvePlace(const QString &d, const QString &t, bool linkFollowed)
{
    using Kind = GameFilePlace::Kind;
    GameFilePlace place;
    place.path = t;
    place.kind = Kind::Free;
    place.linkLeadsInside = linkFollowed;
    // Each folder on the way, as it is (lstat): the install folder itself may
    // be a link the user chose, the folders below it are looked at.
    const qsizetype skip = d == QLatin1String("/") ? 1 : d.size() + 1;
    place.inside = t.mid(skip);
    const QStringList segments = t.mid(skip).split(QLatin1Char('/'));
    QString at = d;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        at += QLatin1Char('/') + segments.at(i);
        struct stat info {};
        if (::lstat(QFile::encodeName(at).constData(), &info) != 0)
            return place; // nothing below it exists yet
        if (S_ISLNK(info.st_mode)) {
            place.kind = Kind::LinkOnTheWay;
            place.obstacle = at;
            place.linkLeadsInside = false;
            // A link to another folder of the game is written through, as
            // the folder it names.
            const QString base = QFileInfo(d).canonicalFilePath();
            const QString real = followFolderLinks(t);
            if (linkFollowed || base.isEmpty() || real.isEmpty() ||
                !isStrictlyInside(real, base, Qt::CaseSensitive))
                return place;
            return resolvePlace(base, real, true);
        }
        if (!S_ISDIR(info.st_mode)) {
            place.kind = Kind::FileOnTheWay;
            place.obstacle = at;
            return place;
        }
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(t).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return place;
    if (S_ISDIR(info.st_mode)) {
        place.kind = Kind::Folder;
        place.obstacle = t;
        return place;
    }
    place.kind = Kind::Replaceable;
    return place;
}

} // namespace

GameFilePlace resolveGameFilePlace(const QString &installDir, const QString &relativePath)
{
    QString d, t;
    if (!pathInside(installDir, relativePath, &d, &t))
        return {};
    return resolvePlace(d, t, false);
}

bool isOwnGameFolder(const QString &folder, int gameId)
{
    return GameFolder(gameId, folder).isOwn();
}
