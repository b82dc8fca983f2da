#pragma once

// What the updates benchmark measures with and prints: the command-line
// references it times, its rounds taken in turns, and its lines of figures.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace UpdatesBench {

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

constexpr qint64 kMiB = 1024 * 1024;

// Writes pseudo-random bytes (xorshift) and returns their SHA-256.
inline QString writeRandomFile(const QString &path, qint64 size, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        qFatal("cannot write %s", qPrintable(path));
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<quint64> block(std::min<qint64>(size, 8 * kMiB) / 8 + 1);
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    qint64 left = size;
    while (left > 0) {
        for (quint64 &word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        const qint64 n = std::min<qint64>(left, qint64(block.size() * 8));
        file.write(reinterpret_cast<const char *>(block.data()), n);
        EVP_DigestUpdate(ctx, block.data(), size_t(n));
        left -= n;
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), 32).toHex());
}

// Wall time of one run of a command, in seconds; -1 on failure.
inline double timeCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// Game files of the given count and size in folder, listed as a manifest's
// "files".
inline QJsonArray writeGameFiles(const QString &folder, int count, qint64 size, quint64 seed,
                                 QStringList *paths, bool relativePaths = false)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        const QString rel =
            QStringLiteral("data/%1/f%2.bin").arg(i / 100).arg(i, 5, 10, QChar('0'));
        const QString path = folder + QLatin1Char('/') + rel;
        entries.append(QJsonObject{{"path", rel},
                                   {"hash", writeRandomFile(path, size, seed + i)},
                                   {"size", double(size)}});
        if (paths)
            paths->append(relativePaths ? rel : path);
    }
    return entries;
}

// The median of a figure's rounds and their range.
struct Figure {
    double median = -1;
    double low = -1;
    double high = -1;

    static Figure of(QList<double> samples)
    {
        if (samples.isEmpty())
            return {};
        std::sort(samples.begin(), samples.end());
        const qsizetype n = samples.size();
        const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
        return {median, samples.first(), samples.last()};
    }
    bool valid() const { return median >= 0; }
};

// Waits for the next events and handles them as the application's event
// loop does, objects let go with deleteLater() included: a bench that only
// calls processEvents() from main() never deletes them, and the posted
// events they leave behind pile up, which every later post and move of an
// object to another thread walks through.
inline void handleEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every runner once per round, in turns, so that a change of the machine's
// state during the benchmark (page cache, other load) reaches all of them
// alike; the times of each runner's rounds, in seconds. A runner returns -1
// when it failed; it is not run again and its list stays empty. Each starts
// on a settled disk: what the one before it wrote is brought to the disk
// first, untimed, so no runner's sync pays for another's writes.
inline QList<QList<double>> alternate(int rounds, const QList<std::function<double()>> &runners)
{
    QList<QList<double>> times(runners.size());
    QList<bool> failed(runners.size(), false);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < runners.size(); ++i) {
            if (failed[i])
                continue;
            ::sync();
            const double s = runners[i]();
            if (s < 0) {
                failed[i] = true;
                times[i].clear();
                continue;
            }
            times[i].append(s);
        }
    }
    return times;
}

// The rounds' ratios reference time / our time (above 1: ours is faster).
inline Figure ratioOf(const QList<double> &ours, const QList<double> &reference)
{
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(ours.size(), reference.size()); ++i) {
        if (ours[i] > 0)
            ratios.append(reference[i] / ours[i]);
    }
    return Figure::of(ratios);
}

inline QString rateText(double bytesPerSecond)
{
    const double mbps = bytesPerSecond / 1e6;
    return mbps >= 1000 ? QString::number(mbps / 1000, 'f', 2) + QStringLiteral(" GB/s")
                        : QString::number(mbps, 'f', 0) + QStringLiteral(" MB/s");
}

// The median rate of the rounds' times with the range of the rounds' rates.
inline QString rate(qint64 bytes, const QList<double> &seconds)
{
    const Figure f = Figure::of(seconds);
    if (!f.valid() || f.low <= 0)
        return QStringLiteral("n/a");
    return rateText(bytes / f.median) + QStringLiteral(" (%1-%2)")
                                            .arg(bytes / f.high / 1e6, 0, 'f', 0)
                                            .arg(bytes / f.low / 1e6, 0, 'f', 0);
}

// "1.23 (1.01-1.40)": a figure's median with the range of its rounds, the
// unit after the median.
inline QString figureText(const Figure &f, int decimals, const QString &unit = QString())
{
    if (!f.valid())
        return QStringLiteral("n/a");
    return QStringLiteral("%1%2 (%3-%4)")
        .arg(f.median, 0, 'f', decimals)
        .arg(unit)
        .arg(f.low, 0, 'f', decimals)
        .arg(f.high, 0, 'f', decimals);
}

inline QString ratio(const QList<double> &ours, const QList<double> &reference)
{
    return figureText(ratioOf(ours, reference), 2);
}

inline void line(const QString &what, const QString &figure, const QString &reference,
                 const QString &ratioText, const QString &target)
{
    out() << qSetFieldWidth(38) << Qt::left << what << qSetFieldWidth(26) << Qt::right << figure
          << qSetFieldWidth(3) << "" << qSetFieldWidth(36) << Qt::left << reference
          << qSetFieldWidth(18) << Qt::right << ratioText << qSetFieldWidth(0) << "   " << target
          << Qt::endl;
}

} // namespace UpdatesBench
