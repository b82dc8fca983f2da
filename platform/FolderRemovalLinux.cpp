#include "platform/FolderRemoval.h"

#include "platform/MountPoints.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The walk works on open folders (openat, unlinkat), so a folder renamed or
// swapped for a link while it runs is never followed elsewhere.
class Walk {
public:
    Walk(const FolderRemovalOptions &options, int topFd)
        : m_options(options)
        , m_mounts(topFd, options.mountsFromTable)
    {
        for (const QString &name : options.keepFoldersHolding)
            m_guards.push_back(QFile::encodeName(name));
    }

    FolderRemovalResult result;

    // Removes every entry of the open folder dirFd (path names it in
    // reports). False once the walk was stopped.
    bool empty(int dirFd, const QByteArray &path, const QSet<QByteArray> *keep)
    {
        std::vector<QByteArray> names;
        if (!list(dirFd, path, keep, &names))
            return true;
        for (const QByteArray &name : names) {
            const QByteArray child = path + '/' + name;
            struct stat st;
            if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    fail(child, errno);
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                // A file bound here from elsewhere stays as a mount does.
                if (!S_ISLNK(st.st_mode) && m_mounts.isMount(dirFd, name, st)) {
                    result.mounts.append(QFile::decodeName(child));
                    continue;
                }
                if (!remove(dirFd, name, child, 0))
                    return false;
                continue;
            }
            if (m_mounts.isMount(dirFd, name, st)) {
                // Mounted here, from another drive or from elsewhere on this
                // one: its files are not the folder's to delete.
                result.mounts.append(QFile::decodeName(child));
                continue;
            }
            const qint64 failedBefore = result.failed;
            const qsizetype keptBefore = result.kept.size() + result.mounts.size();
            const int sub =
                ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                // An unreadable folder can still go when it is empty.
                const int openError = errno;
                if (!remove(dirFd, name, child, AT_REMOVEDIR, openError))
                    return false;
                continue;
            }
            if (isGuarded(sub)) {
                ::close(sub);
                result.kept.append(QFile::decodeName(child));
                continue;
            }
            const bool goOn = empty(sub, child, nullptr);
            ::close(sub);
            if (!goOn)
                return false;
            // A folder left only because something inside it stayed: the
            // cause is told already, or it stayed on purpose.
            if (!remove(dirFd, name, child, AT_REMOVEDIR, 0,
                        result.failed > failedBefore ||
                            result.kept.size() + result.mounts.size() > keptBefore))
                return false;
        }
        return true;
    }

    void fail(const QByteArray &path, int code)
    {
        if (result.failed++ == 0)
            result.firstFailure = {QFile::decodeName(path), code};
    }

    // The folder name in the open folder dirFd (path names it), opened when
    // it is a real folder with nothing mounted there and no guard in it; -1
    // otherwise (a link, a file, nothing there, or a folder left as it is,
    // which is told).
    int enter(int dirFd, const QByteArray &name, const QByteArray &path)
    {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            return -1;
        if (m_mounts.isMount(dirFd, name, st)) {
            if (!result.mounts.contains(QFile::decodeName(path)))
                result.mounts.append(QFile::decodeName(path));
            return -1;
        }
        const int sub =
            ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0 && isGuarded(sub)) {
            ::close(sub);
            if (!result.kept.contains(QFile::decodeName(path)))
                result.kept.append(QFile::decodeName(path));
            return -1;
        }
        return sub;
    }

    bool isMount(int dirFd, const QByteArray &name, const struct stat &st)
    {
        return m_mounts.isMount(dirFd, name, st);
    }

    bool isGuarded(int dirFd) const
    {
        struct stat st;
        for (const QByteArray &guard : m_guards) {
            if (::fstatat(dirFd, guard.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                return true;
        }
        return false;
    }

    // quiet: a failure already told covers this one.
    bool remove(int dirFd, const QByteArray &name, const QByteArray &path, int flags,
                int causeIfFailed = 0, bool quiet = false)
    {
        if (m_options.beforeEach)
            m_options.beforeEach(QFile::decodeName(path));
        if (m_options.stop && m_options.stop->load()) {
            result.stopped = true;
            return false;
        }
        if (::unlinkat(dirFd, name.constData(), flags) == 0) {
            ++result.removed;
            return true;
        }
        const int error = errno;
        if (error == ENOENT)
            return true;
        if (!quiet || error != ENOTEMPTY)
            fail(path, causeIfFailed != 0 && error == ENOTEMPTY ? causeIfFailed : error);
        return true;
    }

private:
    bool list(int dirFd, const QByteArray &path, const QSet<QByteArray> *keep,
              std::vector<QByteArray> *names)
    {
        const int fd = ::dup(dirFd);
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            fail(path, errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // A duplicate shares the position of its original: read from the
        // start, whoever read the folder before.
        ::rewinddir(dir);
        // Listed first, removed after: a folder is not changed while it is
        // read.
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    fail(path, errno);
                break;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (keep && keep->contains(name))
                continue;
            names->push_back(name);
        }
        ::closedir(dir);
        return true;
    }

    const FolderRemovalOptions &m_options;
    MountCheck m_mounts;
    std::vector<QByteArray> m_guards;
};

bool stopRequested(const FolderRemovalOptions &options)
{
    return options.stop && options.stop->load();
}

// The folder a walk works below, opened as a real folder (not through a
// link); -1, with the failure in failed, when it cannot be.
int openTop(const QString &folder, FolderRemovalResult *failed)
{
    const int fd = ::open(QFile::encodeName(folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        failed->failed = 1;
        failed->firstFailure = {folder, errno};
    }
    return fd;
}

} // namespace

FolderRemovalResult removeFolderContents(const QString &folder, const FolderRemovalOptions &options)
{
    FolderRemovalResult failed;
    const int fd = openTop(folder, &failed);
    if (fd < 0)
        return failed;
    const FolderRemovalResult result = removeFolderContentsIn(fd, folder, options);
    ::close(fd);
    return result;
}

FolderRemovalResult removeFolderContentsIn(int folderFd, const QString &folder,
                                           const FolderRemovalOptions &options)
{
    const QByteArray path = QFile::encodeName(folder);
    QSet<QByteArray> keep;
    for (const QString &name : options.keepTopLevel)
        keep.insert(QFile::encodeName(name));
    Walk walk(options, folderFd);
    walk.empty(folderFd, path, &keep);
    return walk.result;
}

FolderRemovalResult removeListedFiles(const QString &folder, const QStringList &files,
                                      const FolderRemovalOptions &options)
{
    FolderRemovalResult failed;
    const int fd = openTop(folder, &failed);
    if (fd < 0)
        return failed;
    const FolderRemovalResult result = removeListedFilesIn(fd, folder, files, options);
    ::close(fd);
    return result;
}

FolderRemovalResult removeListedFilesIn(int folderFd, const QString &folder,
                                        const QStringList &files,
                                        const FolderRemovalOptions &options)
{
    const QByteArray top = QFile::encodeName(folder);
    Walk walk(options, folderFd);
    // Opens the folder of the relative path's first `depth` segments,
    // segment by segment: never through a link, never into a mount or a
    // guarded folder. -1 when it is not such a folder (or not there).
    const auto open = [&](const QList<QByteArray> &segments, qsizetype depth) {
        int at = ::dup(folderFd);
        QByteArray path = top;
        for (qsizetype i = 0; at >= 0 && i < depth; ++i) {
            path += '/' + segments.at(i);
            const int next = walk.enter(at, segments.at(i), path);
            ::close(at);
            at = next;
        }
        return at;
    };

    QSet<QByteArray> folders;
    for (const QString &file : files) {
        const QList<QByteArray> segments = QFile::encodeName(file).split('/');
        const int at = open(segments, segments.size() - 1);
        if (at < 0)
            continue;
        QByteArray parent;
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            parent += (i > 0 ? "/" : "") + segments.at(i);
            folders.insert(parent);
        }
        struct stat entry;
        const QByteArray name = segments.constLast();
        const bool there = ::fstatat(at, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        const QByteArray path = top + '/' + QFile::encodeName(file);
        bool goOn = true;
        if (there && !S_ISDIR(entry.st_mode)) {
            // A file bound here from elsewhere stays as a mount does.
            if (!S_ISLNK(entry.st_mode) && walk.isMount(at, name, entry))
                walk.result.mounts.append(QFile::decodeName(path));
            else
                goOn = walk.remove(at, name, path, 0);
        }
        ::close(at);
        if (!goOn)
            break;
    }
    if (walk.result.stopped)
        return walk.result;
    // The folders that end empty, deepest first; one that holds anything
    // else stays without a word.
    QList<QByteArray> deepestFirst(folders.cbegin(), folders.cend());
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const QByteArray &a, const QByteArray &b) {
                  return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a < b;
              });
    for (const QByteArray &relative : std::as_const(deepestFirst)) {
        const QList<QByteArray> segments = relative.split('/');
        const int at = open(segments, segments.size() - 1);
        if (at < 0)
            continue;
        const int inside = walk.enter(at, segments.constLast(), top + '/' + relative);
        if (inside >= 0) {
            ::close(inside);
            if (stopRequested(options)) {
                walk.result.stopped = true;
                ::close(at);
                break;
            }
            if (::unlinkat(at, segments.constLast().constData(), AT_REMOVEDIR) == 0)
                ++walk.result.removed;
        }
        ::close(at);
    }
    return walk.result;
}

namespace {

bool removeEntryAt(int dirFd, const QByteArray &name, int *error)
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = errno;
        return false;
    }
    if (::unlinkat(dirFd, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 ||
        errno == ENOENT)
        return true;
    if (error)
        *error = errno;
    return false;
}

} // namespace

bool removeFolderEntry(const QString &path, int *error)
{
    return removeEntryAt(AT_FDCWD, QFile::encodeName(path), error);
}

bool removeFolderEntryIn(int folderFd, const QString &name, int *error)
{
    return removeEntryAt(folderFd, QFile::encodeName(name), error);
}

QStringList folderEntryNames(int folderFd)
{
    QStringList names;
    const int fd = ::dup(folderFd);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}
