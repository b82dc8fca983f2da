#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <optional>

// Bug reports from inside the launcher: sends the user's report as a support
// ticket, optionally with the end of the log file and always with a one-line
// description of the client. Also gives the bug-report dialog the log file
// and the support site's ticket form.
class SupportService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr qint64 kLogTailBytes = 65536;
    static constexpr int kLogTailLines = 200;
    static constexpr int kClientInfoLength = 255;

    explicit SupportService(QObject *parent = nullptr);

    bool busy() const { return m_busy; }

    // Ignored while a report is on its way.
    Q_INVOKABLE void sendBugReport(const QString &subject, const QString &description,
                                   bool attachLog);
    // What the client line tells about the launcher and its computer.
    struct ClientFacts {
        QString launcherVersion;
        QString productName;
        QString kernelVersion;
        // The primary screen's logical size and pixel ratio; none without
        // a screen.
        std::optional<QSize> screenSize;
        qreal pixelRatio = 1;
        QString qtVersion;
        QString releaseChannel;
    };

    // Launcher version, system, screen, Qt version and release channel.
    Q_INVOKABLE QString clientInfo() const;
    // The line for these facts: its parts joined by " · ", cut to
    // kClientInfoLength characters.
    static QString clientLine(const ClientFacts &facts);
    // The log file as a file URL; empty without a log file.
    Q_INVOKABLE QString logFileUrl() const;
    Q_INVOKABLE QString webFormUrl() const;

    // The last lines of the log file, read without holding the log's lock.
    static QString readLogTail();

Q_SIGNALS:
    void busyChanged();
    void bugReportSent(const QString &reference, const QString &url);
    void bugReportFailed(const QString &error);

private:
    void setBusy(bool busy);

    bool m_busy = false;
};
