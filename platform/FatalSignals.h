#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The last words of a process that dies of a fatal fault (SIGSEGV, SIGABRT,
// SIGFPE, SIGILL). The handler runs while the faulting thread may hold the
// heap, the log mutex or the network layer in a broken state, so it only
// uses async-signal-safe calls on what install() prepared: it writes the
// ERROR line "CRASH: Signal <name> received" to stderr and the log file,
// leaves a crash record for the next start and ends the process with exit
// status 1, without destructors or exit handlers.
//
// The record is a small text file, written whole or not at all:
//     signal=SIGABRT
//     time=<seconds since the epoch>
//     version=<launcher version>
namespace FatalSignals {

struct Setup {
    QString recordPath; // where a crash leaves its record
    QString logPath;    // the log file; empty: the line goes to stderr only
    QString version;    // the launcher version written into the record
};

// Prepares the files and installs the handler for the four signals. False
// when the record file cannot be prepared; the handler is installed anyway
// and then only writes the log line.
bool install(const Setup &setup);

struct Record {
    QString signalName;
    QDateTime time;
    QString version;
};

// The record a crash left at the path; nothing when there is none or it is
// damaged.
std::optional<Record> readRecord(const QString &path);

} // namespace FatalSignals
