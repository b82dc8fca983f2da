/*
 * Keeps the session's autostart entry in step with the running program. Command writes go through
 * writeRunEntry, which logs a failure and returns false; setEnabled and repairStaleEntry both hand
 * it the text that commandLine builds. The changed signal carries no state and only makes bound
 * views read the entry again.
 */
#include "core/Autostart.h"

#include "core/Log.h"
#include "platform/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

Autostart::Autostart(QObject *parent)
    : QObject(parent)
{
}

QString Autostart::commandLine()
{
    return AutostartEntry::quoteProgram(
               QDir::toNativeSeparators(QCoreApplication::applicationFilePath())) +
           QStringLiteral(" --autostart");
}

QString Autostart::runEntry() const
{
    return AutostartEntry::command();
}

bool Autostart::writeRunEntry(const QString &command) const
{
    FileWriteError error;
    if (AutostartEntry::writeCommand(command, &error))
        return true;
    logError(QStringLiteral("Autostart: could not write the Run entry: ") +
             describeWriteFailure(AutostartEntry::filePath(), error));
    return false;
}

bool Autostart::enabled() const
{
    return !runEntry().isEmpty();
}

bool Autostart::blockedByWindows() const
{
    // A switch-off mark without a command does not count.
    if (runEntry().isEmpty())
        return false;
    return AutostartEntry::switchedOff();
}

void Autostart::setEnabled(bool on)
{
    // The switch-off mark is cleared only after the command was written. If clearing fails, the
    // entry stays and blockedByWindows can still report true.
    if (on) {
        const QString command = commandLine();
        if (writeRunEntry(command)) {
            // Switching on here also undoes a switch-off made in the
            // session's startup settings.
            FileWriteError error;
            if (!AutostartEntry::clearSwitchOff(&error))
                logError(QStringLiteral("Autostart: could not clear the switch-off: ") +
                         describeWriteFailure(AutostartEntry::filePath(), error));
            logInfo(QStringLiteral("Autostart enabled: ") + command);
        }
    } else {
        AutostartEntry::remove();
        logInfo(QStringLiteral("Autostart disabled"));
    }
    // Emitted after a failed write too, so a bound switch falls back to what the entry really
    // holds.
    Q_EMIT changed();
}

void Autostart::refresh()
{
    Q_EMIT changed();
}

void Autostart::repairStaleEntry()
{
    const QString entry = runEntry();
    if (entry.isEmpty())
        return;
    const QString current = commandLine();
    if (entry == current)
        return;
    // An entry from which no program path can be read gives an empty text here and is rewritten
    // just like one whose file is gone.
    const QString program = AutostartEntry::programOf(entry);
    if (!program.isEmpty() && QFileInfo::exists(program))
        return;
    if (writeRunEntry(current)) {
        logInfo(QStringLiteral("Autostart entry pointed to a missing file (") + program +
                QStringLiteral(") - updated to ") + current);
    }
}
