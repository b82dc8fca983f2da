/*
 * Writes a shell script named xdg-open into a temporary folder and puts that folder first on PATH,
 * so a lookup by name finds it before a real one. The script leaves its process id and its
 * argument in files beside itself, and the reading methods parse those files afresh at each call.
 * The destructor puts the saved PATH back.
 */
#include "FakeXdgOpen.h"

#include <QFile>
#include <QStringList>

QByteArray FakeXdgOpen::complaint()
{
    return "xdg-open: no method available for opening the address";
}

FakeXdgOpen::FakeXdgOpen(Kind kind)
    : m_savedPath(qgetenv("PATH"))
{
    QByteArray script = "#!/bin/sh\n"
                        "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                        "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/arguments\"\n";
    switch (kind) {
    case Kind::Fails:
        script += "echo \"" + complaint() + "\" >&2\necho \"" + complaint() + "\"\nexit 3\n";
        break;
    case Kind::Opens:
        script += "exit 0\n";
        break;
    case Kind::KeepsRunning:
        // exec keeps the shell's process id, so the id already written is that of the sleep, and
        // killing it ends the program.
        script += "exec sleep 600\n";
        break;
    }
    QFile file(m_dir.filePath(QStringLiteral("xdg-open")));
    if (file.open(QIODevice::WriteOnly) && file.write(script) == script.size()) {
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_savedPath);
}

FakeXdgOpen::~FakeXdgOpen()
{
    qputenv("PATH", m_savedPath);
}

QString FakeXdgOpen::argumentsFile() const
{
    return m_dir.filePath(QStringLiteral("arguments"));
}

QStringList FakeXdgOpen::arguments() const
{
    QFile file(argumentsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Gives 0 until a first start has written the file; each later start overwrites the id.
qint64 FakeXdgOpen::lastPid() const
{
    QFile file(m_dir.filePath(QStringLiteral("pid")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}
