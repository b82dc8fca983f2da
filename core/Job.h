#pragma once

#include <QObject>
#include <QString>

// What every long piece of work shares (an install, a files check, a
// download, the launcher's own update, setting up the chat device): where it
// stands, how far it got, why it failed, a way to stop it and one signal when
// a run ends. Each job keeps its own steps and its own finer states; this
// base only holds the common shape, so a view or a test can follow any of
// them the same way.
//
// A run begins with begin() and ends exactly once, in succeeded, failed or
// cancelled; ended() then comes once. A job that may be tried again (a
// download after an error, an install after Retry) begins a new run from an
// ended state. Calls that do not fit the state (pausing a job that is not
// running, a second end of one run) change nothing and return false.
class Job : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY statusChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY statusChanged)
    Q_PROPERTY(qlonglong doneAmount READ doneAmount NOTIFY progressed)
    Q_PROPERTY(qlonglong totalAmount READ totalAmount NOTIFY progressed)

public:
    enum class Status {
        Idle,      // not begun yet
        Running,   // working
        Paused,    // held by the user; resume() goes on
        Succeeded, // ended: the work is done
        Failed,    // ended: failureText() says why
        Cancelled, // ended: stopped by cancel() or by the account going away
    };
    Q_ENUM(Status)

    using QObject::QObject;

    Status status() const { return m_status; }
    // Running or paused: the job holds resources and may still end.
    bool isRunning() const { return m_status == Status::Running || m_status == Status::Paused; }
    bool hasEnded() const;
    QString failureText() const { return m_failureText; }
    qint64 doneAmount() const { return m_done; }
    // 0 while the amount of work is not known.
    qint64 totalAmount() const { return m_total; }
    // The share done, 0 to 1; 0 while the total is not known.
    double fraction() const;

    static QString statusName(Status status);

    // Stops the run; the job ends as cancelled once its work has let go.
    Q_INVOKABLE virtual void cancel() = 0;

Q_SIGNALS:
    // status() or failureText() changed.
    void statusChanged();
    void progressed(qint64 done, qint64 total);
    // A run ended (succeeded, failed or cancelled); once per run.
    void ended(Job::Status outcome);

protected:
    // The state changes the job makes; each tells the listeners.
    bool begin();
    bool markPaused();
    bool markResumed();
    bool succeed();
    bool failWith(const QString &text);
    bool markCancelled();
    // Progress after the run has ended is ignored.
    void setProgress(qint64 done, qint64 total);

private:
    bool end(Status outcome, const QString &text);

    Status m_status = Status::Idle;
    QString m_failureText;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
