#pragma once

// What the calling thread did between two moments, so that a long gap of a
// thread's timer can be told apart: work on the thread (CPU time), a machine
// too busy to run it (run-queue time), or what is left, a wait in the kernel
// (a blocking call).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

#include <sys/resource.h>
#include <time.h>

// The calling thread's CPU time, time spent ready to run while no CPU was
// free, and context switches so far.
struct ThreadUsage {
    double cpuMs = 0;
    double runQueueMs = 0;
    long waits = 0;
    long preemptions = 0;

    // For a gap: its whole length (the timer's interval included) and what
    // of it was neither on the CPU nor on a run queue.
    double gapMs = 0;
    double blockedMs() const { return std::max(0.0, gapMs - cpuMs - runQueueMs); }

    static ThreadUsage now()
    {
        ThreadUsage usage;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        usage.cpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        usage.waits = r.ru_nvcsw;
        usage.preemptions = r.ru_nivcsw;
        // Nanoseconds on the CPU, then waiting on a run queue.
        QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
            if (fields.size() >= 2)
                usage.runQueueMs = fields[1].toLongLong() / 1e6;
        }
        return usage;
    }

    // What the thread did from `earlier` to this moment, a gap of gapMs.
    ThreadUsage since(const ThreadUsage &earlier, double gapLengthMs) const
    {
        return {cpuMs - earlier.cpuMs, runQueueMs - earlier.runQueueMs, waits - earlier.waits,
                preemptions - earlier.preemptions, gapLengthMs};
    }
};
