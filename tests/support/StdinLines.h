#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <functional>

#include <unistd.h>

// Standard input read line by line on the event loop, as the processes
// driven by a LineProcess take their commands. The end of the input quits
// the application.
class StdinLines {
public:
    explicit StdinLines(std::function<void(const QString &line)> onLine)
        : m_onLine(std::move(onLine))
        , m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_buffer.append(chunk, n);
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            m_onLine(line);
        }
    }

    std::function<void(const QString &)> m_onLine;
    QSocketNotifier m_input;
    QByteArray m_buffer;
};
