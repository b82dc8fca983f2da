#pragma once

#include "platform/Alert.h"

#include <QList>
#include <QPair>
#include <QString>

// Records the alerts that would have been shown, instead of printing them.
class RecordingAlert {
public:
    RecordingAlert()
    {
        setAlertHandler([this](const QString &caption, const QString &text) {
            shown.append({caption, text});
        });
    }
    ~RecordingAlert() { setAlertHandler({}); }

    QList<QPair<QString, QString>> shown;
};
