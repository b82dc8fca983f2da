#pragma once

#include <QMutex>
#include <QString>

// The launcher's one log: every line goes to the console (stderr) and is
// appended to the log file. The line format "[time] [LEVEL] text" is read by
// the bug report, so it is a contract.
enum class LogLevel { Debug, Info, Warn, Error };

void logMessage(LogLevel level, const QString &text);
void logInfo(const QString &text);
void logWarning(const QString &text);
void logError(const QString &text);

// Process-wide path of the log file; empty means console only. Guarded by
// logMutex(): read it only while holding the mutex.
QString &logFilePath();
QMutex &logMutex();

// Computes the log path in the per-user configuration folder, creates the
// folder and rotates a file of 2 MiB or more into the ".1" backup. Run once
// at start-up, after the application and organisation names are set.
void setUpLogFile();

// One formatted line, without line end. Line breaks and the other characters
// that PeerText takes out of a text are escaped ("\n", "\u001b"), so a text
// from outside (a server message) can never forge further lines, drive the
// terminal that shows the log or reverse what follows it.
QString formatLogLine(LogLevel level, const QString &text);

inline constexpr qint64 kLogRotateSize = 2 * 1024 * 1024;
