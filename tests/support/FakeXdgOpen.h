#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// An xdg-open of the test's own, first on PATH while the object lives. Like
// the real one on a system without a browser or file manager, the failing
// kind complains on its error output and exits with status 3. Every kind
// appends its argument as one line to argumentsFile().
class FakeXdgOpen {
public:
    enum class Kind {
        Fails,        // no program for the address
        Opens,        // a program took the address
        KeepsRunning, // a browser started in the foreground: ends when killed
    };

    explicit FakeXdgOpen(Kind kind);
    ~FakeXdgOpen();

    // The arguments received so far, one per call.
    QStringList arguments() const;
    QString argumentsFile() const;
    // What the failing kind writes to its error output.
    static QByteArray complaint();
    // The process id of the last started one (written before it does its
    // work).
    qint64 lastPid() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};
