/*
 * Keeps the launcher's own small files in a game's folder: the marker of an installation, the
 * pending mark of a change under way, the list of installed files and the list of files being
 * placed. Readers load a bounded SmallFile and parse it; writers build the text and hand it to
 * writeFileAtomically. Functions ending in "In" work on an open folder descriptor, the others on a
 * path. What state a folder is in follows from marker and pending mark together, so the keys
 * written here must match what markerIn and markIn look for.
 */
#include "services/InstallMarker.h"

#include "services/InstallSafety.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

QString installMarkerFileName()
{
    return QStringLiteral(".quarns-game.json");
}

namespace {

// What stands under one name of a folder.
struct SmallFile {
    bool there = false; // anything, a link too (also one that leads nowhere)
    bool link = false;
    bool regular = false;  // a regular file (through a link only where followed)
    bool complete = false; // read whole: data holds all of it
    QByteArray data;
};

// Reads name in the open folder dirFd (AT_FDCWD: name is a path), up to
// limit bytes. Only a regular file is opened: a FIFO or device placed there
// would block or read without end.
SmallFile readSmallFile(int dirFd, const QByteArray &name, qint64 limit, bool followLink)
{
    SmallFile file;
    struct stat st {};
    // Looks at the name itself, not at what a link leads to.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return file;
    file.there = true;
    file.link = S_ISLNK(st.st_mode);
    file.regular = S_ISREG(st.st_mode);
    if (file.link && !followLink)
        return file;
    // The kind is settled only after the open, as the name can be exchanged after the first look.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes it fail
    // on a link that has appeared meanwhile.
    const int fd = ::openat(dirFd, name.constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return file;
    // Asks the descriptor, so the answer holds for what was really opened; for a followed link it
    // is the target's kind and size.
    file.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (file.regular && st.st_size <= limit) {
        // One byte more than the size lets the end of the file show without growing the buffer:
        // for 300 bytes the buffer has 301, the first read brings 300 and the next one returns 0.
        QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qsizetype got = 0;
        for (;;) {
            // The file has grown since its size was taken. The buffer doubles, but only to limit +
            // 1, as a single byte too many already shows that the file is too long: with a limit
            // of 1000, 601 bytes become 1001.
            if (got == data.size())
                data.resize(std::min<qsizetype>(data.size() * 2, qsizetype(limit) + 1));
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            // got is advanced inside the condition, so the loop also ends as soon as the limit is
            // passed.
            if (n <= 0 || (got += n) > limit)
                break;
        }
        file.complete = got <= limit;
        file.data = data.left(got);
    }
    ::close(fd);
    return file;
}

QByteArray pathIn(const QString &folder, const QString &name)
{
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}

// The object a small file of the folder holds; empty when there is no such
// file (or it is too large to be one of the launcher's).
QJsonObject objectOf(const SmallFile &file)
{
    // Text that is not a JSON object gives an empty object as well, so callers see it as one with
    // every key missing.
    return file.complete ? QJsonDocument::fromJson(file.data).object() : QJsonObject();
}

// A link in place of one of the folder's own files is replaced itself: the
// write must not be carried out of the install folder.
AtomicWriteOptions ownFile()
{
    AtomicWriteOptions options;
    options.replaceLink = true;
    return options;
}

} // namespace

namespace {

// A gameId of -1 means that there is no usable marker: no file, no JSON object, or a game_id that
// is missing or not a whole number. The other fields are then left at their defaults.
InstallMarkerContent markerIn(const SmallFile &file)
{
    const QJsonObject object = objectOf(file);
    InstallMarkerContent content;
    content.gameId = object.value(QStringLiteral("game_id")).toInt(-1);
    if (content.gameId < 0)
        return content;
    content.version = object.value(QStringLiteral("version")).toString();
    content.filesOnly = object.value(QStringLiteral("files_only")).toBool();
    // Only names that could have come from a file list.
    const QJsonArray kept = object.value(QStringLiteral("kept")).toArray();
    for (const QJsonValue &name : kept) {
        if (isSafeRelativePath(name.toString()) && content.keptFiles.size() < kMarkerKeptNames)
            content.keptFiles.append(name.toString());
    }
    // The count may exceed the names, since only some names are stored: a kept_count of 5 with 3
    // names stays 5. With 3 names and no count it becomes 3.
    content.keptCount = std::max<int>(object.value(QStringLiteral("kept_count")).toInt(),
                                      int(content.keptFiles.size()));
    return content;
}

} // namespace

// Follows a link in place of the marker, which readInstallMarkerContentIn does not; there a linked
// marker reads as none.
InstallMarkerContent readInstallMarkerContent(const QString &folder)
{
    return markerIn(readSmallFile(AT_FDCWD, pathIn(folder, installMarkerFileName()),
                                  kInstallMarkerMaxBytes, true));
}

InstallMarkerContent readInstallMarkerContentIn(int folderFd)
{
    return markerIn(readSmallFile(folderFd, QFile::encodeName(installMarkerFileName()),
                                  kInstallMarkerMaxBytes, false));
}

bool readInstallMarker(const QString &folder, int gameId, QString *version)
{
    const InstallMarkerContent content = readInstallMarkerContent(folder);
    // The test for a negative id keeps a missing marker from matching a caller that passes -1.
    // version is written only on a match and is otherwise left as it was.
    if (content.gameId < 0 || content.gameId != gameId)
        return false;
    if (version)
        *version = content.version;
    return true;
}

namespace {

QByteArray markerText(const InstallMarkerContent &content)
{
    QJsonObject marker;
    marker.insert(QStringLiteral("game_id"), content.gameId);
    marker.insert(QStringLiteral("version"), content.version);
    // Written only when true; markerIn reads the missing key as false.
    if (content.filesOnly)
        marker.insert(QStringLiteral("files_only"), true);
    if (content.keptCount > 0) {
        // Bounded: the marker stays far below what a reader takes.
        marker.insert(QStringLiteral("kept"),
                      QJsonArray::fromStringList(content.keptFiles.mid(0, kMarkerKeptNames)));
        // The full count, though the names above may be cut short, so that a reader still knows
        // how many files there are.
        marker.insert(QStringLiteral("kept_count"), content.keptCount);
    }
    // markIn recognises a marker that was renamed to the pending name by this key, so every marker
    // needs it.
    marker.insert(QStringLiteral("installed_by"), QStringLiteral("Rovuvur Ozideduz"));
    marker.insert(QStringLiteral("updated_at"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return QJsonDocument(marker).toJson(QJsonDocument::Indented);
}

// One of the folder's own files, written into the open folder folderFd.
AtomicWriteOptions ownFileIn(int folderFd)
{
    AtomicWriteOptions options = ownFile();
    options.folderFd = folderFd;
    return options;
}

} // namespace

// Builds the marker anew: kept names and their count from an earlier marker are not carried over.
// Whoever wants to keep them passes them in the content to writeInstallMarkerIn.
bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error, bool filesOnly)
{
    InstallMarkerContent content;
    content.gameId = gameId;
    content.version = version;
    content.filesOnly = filesOnly;
    const QString path = folder + QLatin1Char('/') + installMarkerFileName();
    return writeFileAtomically(path, markerText(content), error, ownFile());
}

bool writeInstallMarkerIn(int folderFd, const InstallMarkerContent &content, FileWriteError *error)
{
    return writeFileAtomically(installMarkerFileName(), markerText(content), error,
                               ownFileIn(folderFd));
}

QString installPendingFileName()
{
    return QStringLiteral(".quarns-game.installing");
}

bool hasInstallPending(const QString &folder)
{
    const QFileInfo info(folder + QLatin1Char('/') + installPendingFileName());
    // exists() follows links and is false for one that leads nowhere, hence the second test.
    return info.exists() || info.isSymLink();
}

bool hasInstallPendingIn(int folderFd)
{
    // Not following links covers a link that leads nowhere in one call.
    struct stat st {};
    return ::fstatat(folderFd, QFile::encodeName(installPendingFileName()).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Sorts the mark by its keys. With game 7, {"game_id": 7} is an Install, a "version" text beside
// it makes an Update, and "uninstall": true makes an Uninstall. Something that stands there but
// cannot be read stays Unknown, so that the folder does not pass for one without a pending change.
PendingMark markIn(const SmallFile &file)
{
    PendingMark mark;
    if (!file.there)
        return mark;
    mark.change = PendingChange::Unknown;
    // Only a regular file of its own says more than that it is there.
    if (file.link || !file.complete)
        return mark;
    const QJsonObject object = objectOf(file);
    mark.gameId = object.value(QStringLiteral("game_id")).toInt(-1);
    if (mark.gameId < 0)
        return mark;
    // The marker itself under this name: an uninstall on a full disk moved
    // it here, as a write needs room and a rename does not.
    if (object.value(QStringLiteral("uninstall")).toBool() ||
        object.contains(QStringLiteral("installed_by"))) {
        // Decided before the version is looked at: a renamed marker has a version too and would
        // otherwise read as an update.
        mark.change = PendingChange::Uninstall;
        // A mark from uninstallMark states "installed" itself. A renamed marker has no such key
        // and falls back to true, since it was the sign of an installation.
        mark.wasInstalled = object.value(QStringLiteral("installed"))
                                .toBool(object.contains(QStringLiteral("installed_by")));
        mark.filesOnly = object.value(QStringLiteral("files_only")).toBool();
    } else if (object.value(QStringLiteral("version")).isString()) {
        mark.change = PendingChange::Update;
        mark.filesOnly = object.value(QStringLiteral("files_only")).toBool();
        mark.version = object.value(QStringLiteral("version")).toString();
        mark.check = object.value(QStringLiteral("check")).toBool();
    } else {
        // Neither an uninstall nor a version: the form that writeInstallPending writes.
        mark.change = PendingChange::Install;
    }
    return mark;
}

} // namespace

// A link under this name is not followed; markIn then reports it as Unknown.
PendingMark readInstallPending(const QString &folder)
{
    return markIn(readSmallFile(AT_FDCWD, pathIn(folder, installPendingFileName()),
                                kInstallMarkerMaxBytes, false));
}

PendingMark readInstallPendingIn(int folderFd)
{
    return markIn(readSmallFile(folderFd, QFile::encodeName(installPendingFileName()),
                                kInstallMarkerMaxBytes, false));
}

bool writeInstallPending(const QString &folder, int gameId, FileWriteError *error)
{
    // A file (or a link) already there is left as it is.
    if (hasInstallPending(folder))
        return true;
    // The id stands alone on purpose: a "version" key would turn the mark into an update's.
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    // It must be on the disk before the files it speaks for.
    return writeFileAtomically(folder + QLatin1Char('/') + installPendingFileName(),
                               QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

bool writeInstallPendingIn(int folderFd, int gameId, FileWriteError *error)
{
    // A file (or a link) already there is left as it is.
    if (hasInstallPendingIn(folderFd))
        return true;
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    // It must be on the disk before the files it speaks for.
    return writeFileAtomically(installPendingFileName(),
                               QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFileIn(folderFd));
}

void removeInstallPending(const QString &folder)
{
    // Takes away the name itself, so of a link only the link goes. The result is not passed on.
    QFile::remove(folder + QLatin1Char('/') + installPendingFileName());
}

void removeInstallPendingIn(int folderFd)
{
    ::unlinkat(folderFd, QFile::encodeName(installPendingFileName()).constData(), 0);
}

namespace {

// An update's mark: written into the folder at path, or with path empty
// into the open folder folderFd.
bool writeUpdateMark(const QString &folder, int folderFd, int gameId, const QString &version,
                     bool filesOnly, bool check, FileWriteError *error)
{
    // Unlike writeInstallPending, this replaces a mark that is already there, so the newest target
    // version is the one that counts.
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("version"), version);
    if (filesOnly)
        pending.insert(QStringLiteral("files_only"), true);
    if (check)
        pending.insert(QStringLiteral("check"), true);
    const QByteArray text = QJsonDocument(pending).toJson(QJsonDocument::Indented);
    // An empty folder chooses the descriptor. The callers with a path pass -1 for folderFd, which
    // is then not used.
    if (folder.isEmpty())
        return writeFileAtomically(installPendingFileName(), text, error, ownFileIn(folderFd));
    return writeFileAtomically(folder + QLatin1Char('/') + installPendingFileName(), text, error,
                               ownFile());
}

} // namespace

bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    const InstallMarkerContent marker = readInstallMarkerContent(folder);
    // Without a marker of this game (gameId is -1 when there is none) no mark is written and the
    // result is still true. So true means "no write failed", not "a mark is there".
    if (marker.gameId != gameId)
        return true;
    // files_only is copied from the marker, so that it is still known from the mark while the
    // update runs.
    return writeUpdateMark(folder, -1, gameId, version, marker.filesOnly, false, error);
}

bool writeUpdatePendingIn(int folderFd, int gameId, const QString &version, bool check,
                          FileWriteError *error)
{
    const InstallMarkerContent marker = readInstallMarkerContentIn(folderFd);
    if (marker.gameId != gameId)
        return true;
    return writeUpdateMark(QString(), folderFd, gameId, version, marker.filesOnly, check, error);
}

bool writeAdoptPending(const QString &folder, int gameId, const QString &version,
                       FileWriteError *error)
{
    // Does not ask for a marker first, as writeUpdatePending does, and sets files_only in every
    // case.
    return writeUpdateMark(folder, -1, gameId, version, true, false, error);
}

bool writeAdoptPendingIn(int folderFd, int gameId, const QString &version, bool check,
                         FileWriteError *error)
{
    return writeUpdateMark(QString(), folderFd, gameId, version, true, check, error);
}

bool readUnfinishedUpdate(const QString &folder, int gameId, QString *version)
{
    QString installed;
    if (!readInstallMarker(folder, gameId, &installed))
        return false;
    const PendingMark mark = readInstallPending(folder);
    // A mark naming the installed version is no unfinished update: marker 1.0 with mark 1.1 gives
    // true and "1.1", while 1.1 in both gives false. A check of the installed version therefore
    // does not count here either.
    if (mark.change != PendingChange::Update || mark.gameId != gameId || mark.version == installed)
        return false;
    if (version)
        *version = mark.version;
    return true;
}

namespace {

QByteArray uninstallMark(int gameId, bool wasInstalled, bool filesOnly)
{
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("uninstall"), true);
    // Written even when false: it has to tell an uninstall of a real installation from the removal
    // of what an unfinished first one left.
    pending.insert(QStringLiteral("installed"), wasInstalled);
    if (filesOnly)
        pending.insert(QStringLiteral("files_only"), true);
    return QJsonDocument(pending).toJson(QJsonDocument::Indented);
}

} // namespace

// Replaces whatever mark stands there, that of an unfinished installation or update included.
bool writeUninstallPending(const QString &folder, int gameId, bool wasInstalled,
                           FileWriteError *error, bool filesOnly)
{
    const QString path = folder + QLatin1Char('/') + installPendingFileName();
    return writeFileAtomically(path, uninstallMark(gameId, wasInstalled, filesOnly), error,
                               ownFile());
}

bool writeUninstallPendingIn(int folderFd, int gameId, bool wasInstalled, FileWriteError *error,
                             bool filesOnly)
{
    AtomicWriteOptions options;
    options.folderFd = folderFd;
    return writeFileAtomically(installPendingFileName(),
                               uninstallMark(gameId, wasInstalled, filesOnly), error, options);
}

bool readUnfinishedUninstall(const QString &folder, int gameId, bool *wasInstalled)
{
    const PendingMark mark = readInstallPending(folder);
    // An Unknown mark does not count as an uninstall; readUnfinishedInstall takes it instead.
    // wasInstalled is set only when the result is true.
    if (mark.change != PendingChange::Uninstall || mark.gameId != gameId)
        return false;
    if (wasInstalled)
        *wasInstalled = mark.wasInstalled;
    return true;
}

bool readUnfinishedInstall(const QString &folder, int gameId)
{
    // The game's marker decides first: with it in place, a leftover mark does not make the game a
    // first installation.
    if (readInstallMarker(folder, gameId))
        return false;
    const PendingMark mark = readInstallPending(folder);
    // An Unknown mark carries no id to compare, so it counts for whichever game is asked about.
    return mark.change == PendingChange::Unknown ||
           (mark.change == PendingChange::Install && mark.gameId == gameId);
}

QString installedFilesFileName()
{
    return QStringLiteral(".quarns-game.files");
}

namespace {

QStringList listIn(const SmallFile &file, bool *present)
{
    // present tells that a list file stands there, not that it gave entries: one that is empty or
    // over the size limit is present and still yields no paths. A link counts as not present.
    const bool there = file.regular && !file.link;
    if (present)
        *present = there;
    if (!there || !file.complete)
        return {};
    QStringList paths;
    // A path listed twice is returned once, at its first place; the order of the file is kept.
    QSet<QString> seen;
    const QList<QByteArray> lines = file.data.split('\n');
    for (const QByteArray &line : lines) {
        const QString entry = QString::fromUtf8(line);
        // Only what could have come from a file list: nothing leads out.
        if (isSafeRelativePath(entry) && !seen.contains(entry)) {
            seen.insert(entry);
            paths.append(entry);
        }
    }
    return paths;
}

} // namespace

QStringList readInstalledFiles(const QString &folder, bool *present)
{
    return listIn(readSmallFile(AT_FDCWD, pathIn(folder, installedFilesFileName()),
                                kInstalledFilesMaxBytes, false),
                  present);
}

QStringList readInstalledFilesIn(int folderFd, bool *present)
{
    return listIn(readSmallFile(folderFd, QFile::encodeName(installedFilesFileName()),
                                kInstalledFilesMaxBytes, false),
                  present);
}

namespace {

// One path per line in UTF-8, the form that listIn splits at line breaks; a path must therefore
// contain none.
QByteArray listText(const QStringList &paths)
{
    QByteArray text;
    for (const QString &entry : paths)
        text += entry.toUtf8() + '\n';
    return text;
}

} // namespace

bool writeInstalledFiles(const QString &folder, const QStringList &paths, FileWriteError *error)
{
    return writeFileAtomically(folder + QLatin1Char('/') + installedFilesFileName(),
                               listText(paths), error, ownFile());
}

bool writeInstalledFilesIn(int folderFd, const QStringList &paths, FileWriteError *error)
{
    return writeFileAtomically(installedFilesFileName(), listText(paths), error,
                               ownFileIn(folderFd));
}

QString placingFilesFileName()
{
    return QStringLiteral(".quarns-game.placing");
}

namespace {

// The hex text of a SHA-256 digest: 32 bytes, two digits each. Capital letters are refused, so
// callers turn the text to lower case first.
bool isDigestText(const QString &text)
{
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// A descriptor, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int descriptor)
        : fd(descriptor)
    {
    }
    ~Fd()
    {
        // A failed open leaves -1, and there is nothing to close.
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// A regular file of one of the digests stands at path inside the open
// folder, reached without a link.
bool standsWithDigestIn(int folderFd, const QString &path, const QStringList &digests)
{
    // Walks the path one segment at a time, because O_NOFOLLOW guards only the last part of a
    // path. For "data/maps/a.bin" it opens data, then maps inside it, then a.bin inside that.
    const QStringList segments = path.split(QLatin1Char('/'));
    // Owns the opened folders until the function returns; at only borrows the number of the latest
    // one. folderFd stays the caller's and is not closed.
    std::vector<std::unique_ptr<Fd>> way;
    int at = folderFd;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        way.push_back(
            std::make_unique<Fd>(::openat(at, QFile::encodeName(segments.at(i)).constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
        if (way.back()->fd < 0)
            return false;
        at = way.back()->fd;
    }
    const Fd file(::openat(at, QFile::encodeName(segments.constLast()).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // A missing file, a link or a folder gives false, the same answer as other contents.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    QFile reader;
    // The Fd above closes the descriptor, so the QFile must not.
    if (!reader.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&reader))
        return false;
    // toHex gives small letters, and so the digests handed in must be in small letters too.
    return digests.contains(QString::fromLatin1(hash.result().toHex()));
}

} // namespace

QList<PlacingFile> readPlacingFilesIn(int folderFd)
{
    const SmallFile file = readSmallFile(folderFd, QFile::encodeName(placingFilesFileName()),
                                         kInstalledFilesMaxBytes, false);
    QList<PlacingFile> files;
    // An unusable list reads like a missing one: gamesFilesIn then returns every listed path.
    if (!file.regular || file.link || !file.complete)
        return files;
    const QList<QByteArray> lines = file.data.split('\n');
    for (const QByteArray &line : lines) {
        // A line is 64 characters of digest, a space at index 64 and the path from index 65.
        // left() and mid() accept shorter lines, so the length can be tested afterwards.
        const PlacingFile entry{QString::fromUtf8(line.mid(65)),
                                QString::fromLatin1(line.left(64)).toLower()};
        // More than 65 bytes means at least one byte of path, and the test must come before
        // at(64), which needs that index to exist. A line that does not fit is skipped and the
        // others still count.
        if (line.size() > 65 && line.at(64) == ' ' && isDigestText(entry.digest) &&
            isSafeRelativePath(entry.path))
            files.append(entry);
    }
    return files;
}

// Writes the whole list anew rather than adding to it; entries that should stay must be in files.
bool writePlacingFilesIn(int folderFd, const QList<PlacingFile> &files, FileWriteError *error)
{
    QByteArray text;
    for (const PlacingFile &file : files)
        text += file.digest.toLower().toLatin1() + ' ' + file.path.toUtf8() + '\n';
    return writeFileAtomically(placingFilesFileName(), text, error, ownFileIn(folderFd));
}

void removePlacingFilesIn(int folderFd)
{
    ::unlinkat(folderFd, QFile::encodeName(placingFilesFileName()).constData(), 0);
}

// Leaves out the listed paths whose placing did not get as far as the file itself. With a, b and c
// listed and b in the placing list, b is returned only if the file there has a digest noted for
// it; otherwise the result is a and c. The order of listed is kept.
QStringList gamesFilesIn(int folderFd, const QStringList &listed)
{
    const QList<PlacingFile> placing = readPlacingFilesIn(folderFd);
    if (placing.isEmpty())
        return listed;
    // A path may stand in several lines with different digests; matching one of them is enough.
    QHash<QString, QStringList> digests;
    for (const PlacingFile &file : placing)
        digests[file.path].append(file.digest);
    QStringList games;
    games.reserve(listed.size());
    for (const QString &path : listed) {
        const auto it = digests.constFind(path);
        // Only paths in the placing list are opened and hashed. The others are taken from the list
        // without a look at the disk, so a returned path need not exist.
        if (it == digests.cend() || standsWithDigestIn(folderFd, path, *it))
            games.append(path);
    }
    return games;
}
