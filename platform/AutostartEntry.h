#pragma once

#include "platform/AtomicFile.h"

#include <QString>

// The launcher's entry in the desktop session's autostart list: the XDG
// autostart file $XDG_CONFIG_HOME/autostart/RerideDudaRuvedidi.desktop. Its
// Exec line is the command the session runs at login. The session's startup
// settings switch an entry off without deleting it by setting Hidden=true or
// X-GNOME-Autostart-enabled=false in it.
namespace AutostartEntry {

QString filePath();

// The entry's command (Exec with the file's escapes undone). Empty when there
// is no entry, it cannot be read or it is not a desktop entry.
QString command();

// Writes the command into the entry, atomically. Every other line of an
// existing entry stays, so a switch-off made in the startup settings survives.
// On failure the old entry stays and error (optional) receives the reason.
bool writeCommand(const QString &command, FileWriteError *error = nullptr);

// Whether the startup settings switched the entry off.
bool switchedOff();

// Removes the switch-off keys; the command stays. False (with the reason in
// error) when the entry could not be written.
bool clearSwitchOff(FileWriteError *error = nullptr);

void remove();

// The program path as the first word of a command, quoted and escaped as
// Exec requires.
QString quoteProgram(const QString &program);

// The program a command starts: the quoted first word with its escapes
// undone, or the text before the first blank when it is not quoted. Empty
// when the opening quote is never closed.
QString programOf(const QString &command);

} // namespace AutostartEntry
