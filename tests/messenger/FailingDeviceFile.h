#pragma once

#include "messenger/CommitHook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

// While one lives, every write of a chat device file fails at its commit,
// as on a disk that took no more: a folder takes the file's place, so the
// new version cannot replace it. The folder stays until the test removes
// the user's messenger folder.
class FailingDeviceFile {
public:
    FailingDeviceFile()
    {
        s_failing = true;
        CommitHook::set(&failCommit);
    }
    ~FailingDeviceFile()
    {
        s_failing = false;
        CommitHook::set(nullptr);
    }
    FailingDeviceFile(const FailingDeviceFile &) = delete;
    FailingDeviceFile &operator=(const FailingDeviceFile &) = delete;

private:
    static void failCommit(const QString &path, bool committed)
    {
        if (committed || !path.endsWith("/device.bin") || !s_failing.load())
            return;
        if (!QFileInfo(path).isDir()) {
            QFile::remove(path);
            QDir().mkdir(path);
        }
    }

    static inline std::atomic<bool> s_failing{false};
};
