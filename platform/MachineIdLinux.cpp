/*
 * Builds the GUID from the first candidate file that readId() accepts; the test override, when not
 * empty, replaces the system's list entirely.
 */
#include "platform/MachineId.h"

#include <QFile>

namespace {

QStringList &overrideFiles()
{
    static QStringList files;
    return files;
}

QByteArray readId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // 64 bytes hold the 32 digits and a newline; longer content fails the length check.
    const QByteArray id = file.read(64).trimmed().toLower();
    if (id.size() != 32)
        return {};
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return id;
}

} // namespace

void setMachineIdFilesForTesting(const QStringList &files)
{
    overrideFiles() = files;
}

QByteArray machineIdGuid()
{
    const QStringList files = overrideFiles().isEmpty()
                                  ? QStringList{QStringLiteral("/etc/machine-id"),
                                                QStringLiteral("/var/lib/dbus/machine-id")}
                                  : overrideFiles();
    for (const QString &path : files) {
        const QByteArray id = readId(path);
        if (id.isEmpty())
            continue;
        // Only dashes are added: "0123456789abcdef0123456789abcdef" becomes
        // "01234567-89ab-cdef-0123-456789abcdef".
        return id.left(8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' + id.mid(16, 4) + '-' +
               id.mid(20);
    }
    return {};
}
