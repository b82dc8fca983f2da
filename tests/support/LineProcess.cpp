/*
 * Runs a child process with an isolated environment and turns its standard output into a growing
 * list of JSON events, its standard error into a log. The constructor prepares the environment and
 * the readers, so both are in place before start(). Events and log text arrive through signals,
 * which waitUntil() lets through by running the event loop while it tests a condition; waitFor()
 * and waitForLog() are conditions on top of it.
 */
#include "LineProcess.h"

#include "devserver/DevServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>

namespace {

// Fields the event has beyond the given ones do not matter; a given field it lacks reads as
// undefined and so differs from any real value.
bool matches(const QJsonObject &event, const QString &type, const QJsonObject &fields)
{
    if (event.value("event").toString() != type)
        return false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (event.value(it.key()) != it.value())
            return false;
    }
    return true;
}

} // namespace

LineProcess::LineProcess(const QString &home, const DevServer &server)
    : m_home(home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"})
        env.insert(name, home + "/" + QString::fromLatin1(name).toLower());
    env.insert("QUARNS_API_URL", server.apiUrl());
    env.insert("QUARNS_WS_URL", server.wsUrl());
    env.remove("QUARNS_CONFIG");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        // A half-received line stays buffered until its newline comes, so no object is parsed in
        // pieces. A line that is not a JSON object is stored as an empty one.
        while (m_process.canReadLine())
            m_events.append(QJsonDocument::fromJson(m_process.readLine()).object());
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_log += m_process.readAllStandardError(); });
}

LineProcess::~LineProcess()
{
    end();
}

void LineProcess::setApiUrl(const QString &url)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert("QUARNS_API_URL", url);
    m_process.setProcessEnvironment(env);
}

void LineProcess::end()
{
    if (!running())
        return;
    // The end of its input asks the child to finish; only after 10 seconds without an exit is it
    // killed, and the last wait collects it.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool LineProcess::start(const QString &program, const QStringList &arguments)
{
    m_process.start(program, arguments);
    return m_process.waitForStarted(10000);
}

void LineProcess::command(const QString &line)
{
    m_process.write(line.toUtf8() + "\n");
}

bool LineProcess::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Output of the child and the devserver's work both wake the loop; the
    // timer ends the wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    bool finished = done();
    while (!finished && running() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() alone leaves deleteLater() objects pending when no outer loop runs, so
        // they are deleted here during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        finished = done();
    }
    if (!finished) {
        // What came with the process's last words still counts.
        QCoreApplication::processEvents();
        finished = done();
    }
    return finished;
}

QJsonObject LineProcess::waitFor(const QString &type, const QJsonObject &fields, int timeoutMs)
{
    QJsonObject found;
    const auto take = [&] {
        // Starts after the last match: with events a, b, a, waiting for b takes index 1 and sets
        // m_consumed to 2, so a next wait for a finds index 2, not index 0.
        for (qsizetype i = m_consumed; i < m_events.size(); ++i) {
            if (matches(m_events.at(i), type, fields)) {
                found = m_events.at(i);
                m_consumed = i + 1;
                return true;
            }
        }
        return false;
    };
    if (!waitUntil(take, timeoutMs))
        qWarning().noquote() << "no" << type << "event; log:" << m_log.right(4000);
    return found;
}

bool LineProcess::saw(const QString &type, const QJsonObject &fields) const
{
    // Searches the whole list, consumed events included, and leaves m_consumed alone.
    return std::any_of(m_events.begin(), m_events.end(),
                       [&](const QJsonObject &e) { return matches(e, type, fields); });
}

bool LineProcess::waitForLog(const QByteArray &text, int timeoutMs)
{
    // The log is searched from its beginning, so text that came before the call counts at once.
    return waitUntil([&] { return m_log.contains(text); }, timeoutMs);
}

bool LineProcess::waitForExit(int timeoutMs)
{
    return !running() || m_process.waitForFinished(timeoutMs);
}
