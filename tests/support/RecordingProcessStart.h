#pragma once

#include "platform/DetachedProcess.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records the programs that would have been started, instead of starting
// them. The result given to the caller is chosen by the test.
class RecordingProcessStart {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    explicit RecordingProcessStart(bool result = true)
        : result(result)
    {
        setDetachedStartHandler(
            [this](const QString &program, const QStringList &arguments, const QString &folder) {
                starts.append({program, arguments, folder});
                return this->result;
            });
    }
    ~RecordingProcessStart() { setDetachedStartHandler({}); }

    RecordingProcessStart(const RecordingProcessStart &) = delete;
    RecordingProcessStart &operator=(const RecordingProcessStart &) = delete;

    bool result;
    QList<Start> starts;
};
