#pragma once

#include "platform/ProcessWatch.h"

#include <QtGlobal>

// A game's process that no test leaves behind, however the test ends: it is
// killed at the end of the scope (pinned by its start time, so never another
// process that got its id).
struct EndsWithTheTest {
    qint64 pid = 0;
    quint64 startTime = 0;
    ~EndsWithTheTest()
    {
        WatchedProcess process(pid, startTime);
        if (process.isRunning())
            process.kill();
    }
};
