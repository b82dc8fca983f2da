#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class DevServer;

// A child process that takes one command per line on stdin and reports one
// JSON object per line on stdout (an "event" and its fields), with a home
// and XDG folders of its own under `home` and the launcher pointed at the
// devserver: the messenger driver of the end-to-end tests and the
// benchmark's processes.
class LineProcess {
public:
    LineProcess(const QString &home, const DevServer &server);
    // Ends it (end()).
    ~LineProcess();
    LineProcess(const LineProcess &) = delete;
    LineProcess &operator=(const LineProcess &) = delete;

    // Points its API requests elsewhere (a relay before the server);
    // before start().
    void setApiUrl(const QString &url);
    // Starts the program; false when it did not start.
    bool start(const QString &program, const QStringList &arguments = {});
    void command(const QString &line);
    // The next event of this type whose fields match, after those already
    // consumed (earlier ones that do not match are passed over); an empty
    // object when none came in time or the process ended. Runs the event
    // loop while it waits.
    QJsonObject waitFor(const QString &type, const QJsonObject &fields = {}, int timeoutMs = 20000);
    // True when an event of this type with these fields came at any time.
    bool saw(const QString &type, const QJsonObject &fields) const;
    // Waits until the process's standard error holds the text.
    bool waitForLog(const QByteArray &text, int timeoutMs = 20000);
    bool waitForExit(int timeoutMs = 20000);
    // Closes its input and waits for the end; kills it when it does not
    // end.
    void end();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray log() const { return m_log; }
    QString home() const { return m_home; }

private:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);

    QString m_home;
    QProcess m_process;
    QList<QJsonObject> m_events;
    qsizetype m_consumed = 0;
    QByteArray m_log;
};
