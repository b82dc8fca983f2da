/*
 * Runs one installer download from start to end in work. It fetches the manifest, checks its
 * fields and the version, locks a partial file, checks the disk space, downloads while hashing,
 * and renames the file once the checksum matches. Progress and outcome go into the Run: its
 * strings are written under the mutex, and the state is set after the data that belongs to it. An
 * early exit sets a final state, through fail where there is a text to show, and from the moment
 * the partial file is held it also removes that file.
 */
#include "repair/DownloadWorker.h"

#include "repair/Installation.h"
#include "repair/JsonReader.h"
#include "repair/RepairDialogs.h"
#include "repair/Sha256.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace repair {
namespace {

constexpr std::size_t kManifestLimit = 1 << 20;
// Kept apart from -1, which manifestSize returns when no size is given: a missing size is
// accepted, an overflowing one makes the manifest invalid.
constexpr std::int64_t kSizeTooLarge = -2;

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Loops because write may take only part of the data. On false, errno holds the reason for the
// caller's message; a write of zero bytes sets none, so EIO is filled in.
bool writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// Creates the folder with every level above it that is missing; the levels
// it makes are the user's only, those that exist are left as they are.
// 0, or the errno of the level that failed.
int makeFolders(const std::string &folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    // Parents come first: for /a/b/c with only /a present, the recursion makes /a/b and then this
    // level makes /a/b/c.
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = makeFolders(folder.substr(0, slash)))
            return error;
    }
    // Another run may have made it in between.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// The bytes free for this user on the disk of the open file; -1 when the
// file system cannot tell.
std::int64_t freeBytesOf(int fd)
{
    struct statvfs disk {};
    if (fstatvfs(fd, &disk) != 0)
        return -1;
    // The product is formed in 128 bits so that it cannot overflow, then limited to 2^62 so that
    // it fits the signed result.
    const unsigned __int128 bytes = (unsigned __int128)disk.f_bavail * disk.f_frsize;
    return std::int64_t(std::min<unsigned __int128>(bytes, std::int64_t(1) << 62));
}

std::string noRoomText(Language lang, const std::string &folder, std::int64_t size,
                       std::int64_t free)
{
    const std::string needs = formatMegabytes(size, lang);
    const std::string kept = formatMegabytes(kDiskReserve, lang);
    const std::string left = formatMegabytes(free, lang);
    return lang == Language::German
               ? "Auf " + folder +
                     " ist nicht genug Speicherplatz für das Installationsprogramm: " +
                     "Es braucht " + needs + " MB und " + kept +
                     " MB, die für das übrige System frei bleiben, doch dort sind nur " + left +
                     " MB frei. Bitte Platz schaffen und erneut versuchen."
               : "There is not enough disk space in " + folder + " for the installer: it needs " +
                     needs + " MB and " + kept +
                     " MB kept free for the rest of the system, but only " + left +
                     " MB is free there. Free some space and try again.";
}

std::string diskRanShortText(Language lang, const std::string &folder, std::int64_t spare)
{
    const std::string spared = formatMegabytes(spare, lang);
    return lang == Language::German
               ? "Auf " + folder +
                     " ist nicht genug Speicherplatz für das Installationsprogramm, " +
                     "dessen Größe der Server nicht nannte: Es wuchs über die " + spared +
                     " MB hinaus, die dort entbehrlich sind. Bitte Platz schaffen und erneut "
                     "versuchen."
               : "There is not enough disk space in " + folder +
                     " for the installer, whose size the server did not name: it grew past the " +
                     spared + " MB that can be spared there. Free some space and try again.";
}

} // namespace

// Ends a run with a text. If a cancel was requested, the state becomes Cancelled whatever the text
// says, so callers need not tell the two cases apart.
void fail(Run &run, const std::string &text)
{
    {
        std::lock_guard lock(run.mutex);
        run.error = text;
    }
    run.state = run.cancel ? Cancelled : Failed;
}

// Reads the digits of file_size, whether the number is bare or in quotes. The result is -1 when no
// digit is found and kSizeTooLarge when the number does not fit.
std::int64_t manifestSize(const std::string &body)
{
    std::size_t p = jsonValuePos(body, "file_size");
    std::int64_t size = -1;
    if (p < body.size() && body[p] == '"')
        ++p;
    while (p < body.size() && body[p] >= '0' && body[p] <= '9') {
        const int digit = body[p] - '0';
        const std::int64_t base = size < 0 ? 0 : size;
        // Tested before multiplying, since signed overflow is undefined. With base
        // 922337203685477580 a digit 7 still gives the largest 64-bit value, while a digit 8
        // lowers the limit to 922337203685477579 and is refused.
        if (base > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return kSizeTooLarge;
        size = base * 10 + digit;
        ++p;
    }
    return size;
}

Run &newRun()
{
    // Never freed: a worker given up after a cancel may still use its run
    // until the process ends.
    static std::mutex mutex;
    // The vector holds pointers, so a reference handed out earlier stays valid when the vector
    // grows. The vector itself is allocated and never deleted, so no static destructor frees the
    // runs at exit.
    static auto *const runs = new std::vector<std::unique_ptr<Run>>;
    std::lock_guard lock(mutex);
    return *runs->emplace_back(std::make_unique<Run>());
}

void work(Run &run)
{
    const Language lang = run.language;

    // 1. The manifest, at most 1 MiB of it.
    std::string body;
    bool tooLarge = false;
    HttpResult result = httpGet(
        run.url,
        [&](const char *data, std::size_t length) {
            body.append(data, length);
            // The chunk is appended before the test, so a body of exactly 1048576 bytes is already
            // refused.
            if (body.size() >= kManifestLimit)
                tooLarge = true;
            return !run.cancel && !tooLarge;
        },
        run.http);

    // Asked before the result is looked at, so that a transfer stopped by the user is not reported
    // as a server failure.
    if (run.cancel) {
        run.state = Cancelled;
        return;
    }
    if (result.error == "-" && tooLarge) {
        fail(run, pick(lang, "The server's answer is too large.",
                       "Die Antwort des Servers ist zu groß."));
        return;
    }
    if (!result.error.empty()) {
        fail(run, pick(lang, "The server could not be reached:\n",
                       "Der Server war nicht erreichbar:\n") +
                      result.error);
        return;
    }
    if (result.status == 404) {
        run.state = NotFound;
        return;
    }
    if (result.status != 200) {
        fail(run, pick(lang, "The server answered with HTTP ", "Der Server antwortete mit HTTP ") +
                      std::to_string(result.status) + ".");
        return;
    }

    // 2. Check the answer.
    const std::optional<std::string> fileUrl = jsonString(body, "file_url");
    const std::optional<std::string> fileHash = jsonString(body, "file_hash");
    const std::optional<std::string> version = jsonString(body, "version");
    const std::int64_t size = manifestSize(body);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The version
    // is checked because it becomes part of a file name below. A size of -1 passes here and is
    // dealt with by the cap.
    const bool valid = fileUrl && fileUrl->rfind("https://", 0) == 0 && fileHash &&
                       isSha256Hex(*fileHash) && version && isPlainVersion(*version) &&
                       size != kSizeTooLarge;
    if (!valid) {
        fail(run, pick(lang, "The server's answer is incomplete or invalid.",
                       "Die Antwort des Servers ist unvollständig oder ungültig."));
        return;
    }
    // A true result is taken to mean that the published version is the older one. Without a known
    // installed version the comparison is skipped.
    if (!run.installedVersion.empty() && compareVersions(*version, run.installedVersion)) {
        fail(run,
             lang == Language::German
                 ? "Die aktuell veröffentlichte Version " + *version +
                       " ist älter als die installierte (" + run.installedVersion +
                       "). Eine Reparatur würde den Launcher zurückstufen und wird deshalb nicht "
                       "ausgeführt. Bitte später erneut versuchen."
                 : "The currently published version " + *version +
                       " is older than the installed one (" + run.installedVersion +
                       "). A repair would downgrade the launcher and is therefore not carried "
                       "out. Please try again later.");
        return;
    }
    // The final checksum test compares strings exactly, so capitals in the manifest's hash are
    // removed first.
    const std::string expected = lower(*fileHash);
    {
        std::lock_guard lock(run.mutex);
        run.version = *version;
        run.expectedHash = expected;
    }

    // 3. The partial file, held exclusively while it is written.
    if (run.downloadDir.empty()) {
        fail(run, pick(lang, "The Downloads folder could not be determined.",
                       "Der Downloads-Ordner ließ sich nicht ermitteln."));
        return;
    }
    const std::string finalPath = run.downloadDir + "/" + kInstallerPrefix + *version;
    const std::string partPath = finalPath + ".part";
    int openError = makeFolders(run.downloadDir);
    int fd = -1;
    if (openError == 0) {
        // O_TRUNC is left out on purpose, as truncation has to wait for the lock. O_NOFOLLOW makes
        // the open fail if the last part of the path is a symbolic link.
        fd = open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        openError = fd < 0 ? errno : 0;
    }
    // Locked before it is truncated, so a second run never cuts the first
    // one's file.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        openError = errno;
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        openError = errno;
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fail(run, pick(lang, "The file could not be created:\n",
                       "Die Datei ließ sich nicht anlegen:\n") +
                      partPath + "\n" + userError(std::uint32_t(openError), lang));
        return;
    }

    // 4. The disk keeps its reserve: a named size that cannot fit is refused
    // before it is asked for, a download without one stops at what the disk
    // can spare. A disk that cannot tell its free space bounds nothing.
    const std::int64_t free = run.freeSpaceOf ? run.freeSpaceOf(fd) : freeBytesOf(fd);
    // Unknown free space stays -1, while a disk already below its reserve gives 0, so any named
    // size is refused there.
    const std::int64_t spare = free < 0 ? -1 : std::max<std::int64_t>(0, free - kDiskReserve);
    if (spare >= 0 && size >= 1 && size > spare) {
        // The name is removed while the lock is still held. After close, another run could lock
        // the same file and would then lose its name to this unlink. The later exits keep the same
        // order.
        unlink(partPath.c_str());
        close(fd);
        fail(run, noRoomText(lang, run.downloadDir, size, free));
        return;
    }
    // A size of 0 counts as not named, like -1. With no size, a sizeCap of 500 and 300 to spare,
    // the cap is 300 and diskBound is true, which later selects the disk space message; with 800
    // to spare the cap stays 500.
    std::int64_t cap = size >= 1 ? size : run.sizeCap;
    const bool diskBound = size < 1 && spare >= 0 && spare < cap;
    if (diskBound)
        cap = spare;

    // 5. Download, hashing every chunk as it is written.
    run.total = size;
    run.state = Downloading;
    Sha256 hasher;
    int writeError = 0;
    bool overCap = false;
    result = httpGet(
        *fileUrl,
        [&](const char *data, std::size_t length) {
            // Tested before writing, so neither the file nor the count ever passes the cap.
            if (run.downloaded + std::int64_t(length) > cap) {
                overCap = true;
                return false;
            }
            if (!writeAll(fd, data, length)) {
                // Taken at once, because the calls that follow may overwrite errno before the
                // message is built.
                writeError = errno;
                return false;
            }
            hasher.update(data, length);
            run.downloaded += std::int64_t(length);
            return !run.cancel;
        },
        run.http);

    // The callback's own reasons for stopping come before result.error, which would otherwise hide
    // them behind a general download failure. For a cancel the "-" only makes the text non-empty,
    // so the cleanup below runs and fail sets Cancelled. Without a named size the length is not
    // compared, and the checksum has to catch a short file.
    std::string failure;
    if (run.cancel)
        failure = "-";
    else if (writeError != 0)
        failure = pick(lang, "Writing failed: ", "Schreiben fehlgeschlagen: ") +
                  userError(std::uint32_t(writeError), lang);
    else if (overCap && diskBound)
        failure = diskRanShortText(lang, run.downloadDir, cap);
    else if (overCap && size < 1)
        failure = pick(lang, "The download is larger than expected.",
                       "Der Download ist größer als erwartet.");
    else if (overCap)
        failure = pick(lang, "The download is incomplete.", "Der Download ist unvollständig.");
    else if (!result.error.empty())
        failure = pick(lang, "The download failed:\n", "Der Download brach ab:\n") + result.error;
    else if (result.status != 200)
        failure =
            pick(lang, "The download answered with HTTP ", "Der Download antwortete mit HTTP ") +
            std::to_string(result.status) + ".";
    else if (size >= 1 && run.downloaded != size)
        failure = pick(lang, "The download is incomplete.", "Der Download ist unvollständig.");
    // Flushed before the rename, so the final name is not given to data the system has failed to
    // store. The call runs after a failure too, but then the earlier text is kept.
    if (fsync(fd) != 0 && failure.empty())
        failure = pick(lang, "Writing failed: ", "Schreiben fehlgeschlagen: ") +
                  userError(std::uint32_t(errno), lang);
    if (!failure.empty()) {
        unlink(partPath.c_str());
        close(fd);
        fail(run, failure);
        return;
    }

    // 6. Verify and give the file its final name while it is still locked.
    run.state = Verifying;
    // The digest covers the chunks as they were received; the file is not read back.
    if (hasher.hexDigest() != expected) {
        unlink(partPath.c_str());
        close(fd);
        fail(run,
             pick(lang,
                  "The downloaded file does not match its checksum and was deleted. Please "
                  "try again later.",
                  "Die heruntergeladene Datei stimmt nicht mit der Prüfsumme überein und wurde "
                  "gelöscht. Bitte später noch einmal versuchen."));
        return;
    }
    // On the same file system this replaces an existing installer of that version in one step, so
    // the final name never shows a half-written file.
    if (rename(partPath.c_str(), finalPath.c_str()) != 0) {
        const int error = errno;
        unlink(partPath.c_str());
        close(fd);
        fail(run, userError(std::uint32_t(error), lang));
        return;
    }
    close(fd);
    {
        // The path is stored before the state turns Ready, because Ready announces that it can be
        // used.
        std::lock_guard lock(run.mutex);
        run.installerPath = finalPath;
    }
    run.state = Ready;
}

} // namespace repair
