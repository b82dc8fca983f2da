#pragma once

#include "devserver/DevServer.h"

#include <QJsonObject>
#include <QList>

// The help desk side of the stand-in: bug reports become tickets (signed-in
// users only), crash reports are taken from anyone. Tests read what arrived.
class SupportArea : public DevArea {
public:
    struct BugReport {
        int userId = 0;
        QString reference;
        QJsonObject body;
    };
    struct CrashReport {
        int userId = 0; // 0 when sent without a valid sign-in
        QJsonObject body;
    };

    void install(DevServer &server) override;

    const QList<BugReport> &bugReports() const { return m_bugReports; }
    const QList<CrashReport> &crashReports() const { return m_crashReports; }

private:
    DevReply takeBugReport(const DevRequest &request);
    DevReply takeCrashReport(const DevRequest &request);

    DevServer *m_server = nullptr;
    QList<BugReport> m_bugReports;
    QList<CrashReport> m_crashReports;
};
