#pragma once

#include <QByteArray>
#include <QStringList>

// The computer's identity as a GUID text (8-4-4-4-12 lower-case hex digits),
// read from /etc/machine-id, else /var/lib/dbus/machine-id. Empty when
// neither holds a 128-bit id.
QByteArray machineIdGuid();

// Tests point the lookup at their own files (empty list: the system's).
void setMachineIdFilesForTesting(const QStringList &files);
