#include "platform/FatalSignals.h"

#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL};

// Everything the handler touches, prepared by install(). Plain static
// storage: the handler must neither allocate nor lock.
struct Prepared {
    char recordPath[PATH_MAX] = {};
    char partPath[PATH_MAX] = {};
    char version[64] = {};
    int partFd = -1;
    int logFd = -1;
    long utcOffset = 0; // seconds east of UTC when installed
};

Prepared g_prepared;
std::atomic<pid_t> g_handlingThread{0};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    }
    return "UNKNOWN";
}

// A fixed buffer on the handler's stack; snprintf is not async-signal-safe.
class Text {
public:
    void add(const char *text)
    {
        while (*text && m_size < sizeof(m_data))
            m_data[m_size++] = *text++;
    }

    void addNumber(long long value, int width = 0)
    {
        char digits[24];
        int count = 0;
        unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
        do {
            digits[count++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (count < width)
            digits[count++] = '0';
        if (value < 0)
            add("-");
        while (count > 0 && m_size < sizeof(m_data))
            m_data[m_size++] = digits[--count];
    }

    // The log's time format (yyyy-MM-ddTHH:mm:ss) in local time, from the
    // offset known at install time: localtime_r is not async-signal-safe.
    void addLocalTime(time_t now)
    {
        long long seconds = static_cast<long long>(now) + g_prepared.utcOffset;
        long long days = seconds / 86400;
        long long secondOfDay = seconds % 86400;
        if (secondOfDay < 0) {
            secondOfDay += 86400;
            --days;
        }
        // Civil date from days since 1970-01-01 (proleptic Gregorian).
        days += 719468;
        const long long era = (days >= 0 ? days : days - 146096) / 146097;
        const long long dayOfEra = days - era * 146097;
        const long long yearOfEra =
            (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const long long monthIndex = (5 * dayOfYear + 2) / 153;
        const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
        const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
        const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

        addNumber(year, 4);
        add("-");
        addNumber(month, 2);
        add("-");
        addNumber(day, 2);
        add("T");
        addNumber(secondOfDay / 3600, 2);
        add(":");
        addNumber(secondOfDay / 60 % 60, 2);
        add(":");
        addNumber(secondOfDay % 60, 2);
    }

    // The number of bytes written; fewer than size() when the kernel cut
    // the write short (a full disk) or refused it.
    size_t writeTo(int fd) const
    {
        const char *data = m_data;
        size_t left = m_size;
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            data += written;
            left -= size_t(written);
        }
        return m_size - left;
    }

    size_t size() const { return m_size; }

    // Appends to the log: a line cut short is taken back (where nothing was
    // appended after it), so the next start's first line does not run into
    // its remains.
    void appendTo(int fd) const
    {
        const size_t written = writeTo(fd);
        if (written == 0 || written == m_size)
            return;
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (end >= off_t(written) && ::fstat(fd, &st) == 0 && st.st_size == end)
            ::ftruncate(fd, end - off_t(written));
    }

private:
    char m_data[512];
    size_t m_size = 0;
};

void onFatalSignal(int sig)
{
    const pid_t self = gettid();
    pid_t first = 0;
    if (!g_handlingThread.compare_exchange_strong(first, self)) {
        if (first == self)
            _exit(1); // a fault inside the handler itself
        for (;;)
            pause(); // another thread is already writing the record
    }

    const char *name = signalName(sig);
    const time_t now = time(nullptr);

    Text line;
    line.add("[");
    line.addLocalTime(now);
    line.add("] [ERROR] CRASH: Signal ");
    line.add(name);
    line.add(" received\n");
    line.writeTo(STDERR_FILENO);
    if (g_prepared.logFd >= 0)
        line.appendTo(g_prepared.logFd);

    if (g_prepared.partFd >= 0) {
        Text record;
        record.add("signal=");
        record.add(name);
        record.add("\ntime=");
        record.addNumber(now);
        record.add("\nversion=");
        record.add(g_prepared.version);
        record.add("\n");
        // Only a record that is whole on disk takes its name; a cut one
        // (a full disk) would read as a crash of another kind or version.
        if (record.writeTo(g_prepared.partFd) == record.size() && ::fsync(g_prepared.partFd) == 0)
            ::rename(g_prepared.partPath, g_prepared.recordPath);
        else
            ::unlink(g_prepared.partPath);
    }
    _exit(1);
}

// A clean exit leaves no empty record file behind.
void removeUnusedPart()
{
    if (g_handlingThread.load() == 0 && g_prepared.partPath[0] != '\0')
        ::unlink(g_prepared.partPath);
}

// Parts of processes that were killed outright; a part of a process that
// still runs stays.
void removeAbandonedParts(const QString &recordPath)
{
    const QFileInfo record(recordPath);
    const QString prefix = record.fileName() + QLatin1Char('.');
    QDir dir = record.absoluteDir();
    const QLatin1String suffix(".part");
    // Matched by hand: a wildcard filter compiles a regular expression, and
    // this runs before the first frame.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : entries) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        bool isNumber = false;
        const qint64 pid = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())
                               .toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == -1 && errno == ESRCH)
            dir.remove(name);
    }
}

bool copyInto(char *target, size_t size, const QByteArray &value)
{
    if (size_t(value.size()) >= size)
        return false;
    std::memcpy(target, value.constData(), size_t(value.size()));
    target[value.size()] = '\0';
    return true;
}

// An alternate stack, so that a stack overflow of the GUI thread still
// reaches the handler.
void installAlternateStack()
{
    static char *stack = nullptr;
    if (stack)
        return;
    const long wanted = sysconf(_SC_SIGSTKSZ);
    const size_t size = size_t(wanted > 65536 ? wanted : 65536);
    stack = new char[size];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    sigaltstack(&alternate, nullptr);
}

} // namespace

namespace FatalSignals {

bool install(const Setup &setup)
{
    Prepared &prepared = g_prepared;
    const QByteArray version = setup.version.toUtf8().left(int(sizeof(prepared.version)) - 1);
    copyInto(prepared.version, sizeof(prepared.version), version);
    prepared.utcOffset = QDateTime::currentDateTime().offsetFromUtc();

    if (prepared.logFd >= 0)
        ::close(prepared.logFd);
    prepared.logFd = -1;
    if (!setup.logPath.isEmpty()) {
        prepared.logFd = ::open(QFile::encodeName(setup.logPath).constData(),
                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }

    if (prepared.partFd >= 0)
        ::close(prepared.partFd);
    prepared.partFd = -1;
    const QByteArray recordPath = QFile::encodeName(setup.recordPath);
    // Each process prepares its own part: launchers of one user in two
    // sessions share the folder, and one ending must not remove the other's.
    const QByteArray partPath = recordPath + '.' + QByteArray::number(::getpid()) + ".part";
    if (!setup.recordPath.isEmpty())
        removeAbandonedParts(setup.recordPath);
    if (!setup.recordPath.isEmpty() &&
        copyInto(prepared.recordPath, sizeof(prepared.recordPath), recordPath) &&
        copyInto(prepared.partPath, sizeof(prepared.partPath), partPath)) {
        makeOwnerOnlyPath(QFileInfo(setup.recordPath).absolutePath());
        prepared.partFd = ::open(partPath.constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        static const bool cleanupRegistered = std::atexit(removeUnusedPart) == 0;
        Q_UNUSED(cleanupRegistered);
    }

    installAlternateStack();
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler enters it again and ends the process.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
    return prepared.partFd >= 0;
}

std::optional<Record> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Record record;
    bool timeRead = false;
    for (const QByteArray &line : file.read(4096).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "signal") {
            record.signalName = value;
        } else if (key == "time") {
            const qint64 seconds = value.toLongLong(&timeRead);
            record.time = QDateTime::fromSecsSinceEpoch(seconds);
        } else if (key == "version") {
            record.version = value;
        }
    }
    static const QStringList names{"SIGSEGV", "SIGABRT", "SIGFPE", "SIGILL"};
    if (!names.contains(record.signalName) || !timeRead || record.version.isEmpty())
        return std::nullopt;
    return record;
}

} // namespace FatalSignals
