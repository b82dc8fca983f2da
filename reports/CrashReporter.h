#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Reports fatal faults of the launcher to the web API. The fault handler
// itself cannot send anything (the process may be in any state when it
// runs), so it leaves a crash record behind and ends the process; the next
// start sends that record as the crash report and removes it once the
// server accepted it.
class CrashReporter : public QObject {
    Q_OBJECT

public:
    static CrashReporter &instance();

    // At start, after the API client has its address: when
    // "enable_crash_reporting" is on (its default), installs the fault
    // handler and sends the report of a crash of an earlier run. Otherwise
    // nothing at all happens. Returns whether the handler was installed.
    static bool startFromConfig();

    // Installs the fault handler for SIGSEGV, SIGABRT, SIGFPE and SIGILL.
    void install();

    // Sends the record an earlier crash left behind, if there is one. A
    // record that cannot be read is dropped; one the server did not accept
    // stays for the next start.
    void sendPendingReport();

    // Builds the report and posts it; onAccepted runs once the server took it.
    void sendReport(const QString &crashLog, const QString &stackTrace,
                    const QString &launcherVersion, std::function<void()> onAccepted = {});

    static QString recordPath();

Q_SIGNALS:
    void reportSent();
    void reportFailed(const QString &error);

private:
    explicit CrashReporter(QObject *parent = nullptr);
};
