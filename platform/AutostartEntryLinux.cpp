/*
 * Reads the autostart file into lines, changes single lines and writes the whole list back through
 * writeFileAtomically(). No state is kept between calls; the entry is read afresh whenever it is
 * needed. readEntry() finds the bounds of the [Desktop Entry] group, findKey() searches only
 * inside them and valueAt() undoes the file's escapes. Two layers of escaping meet here:
 * quoteProgram() and programOf() deal with the quoting inside a command, writeCommand() and
 * command() with the escaping of the value in the file.
 */
#include "platform/AutostartEntry.h"

#include "platform/DesktopEntryValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QLatin1String kGroupHeader("[Desktop Entry]");
const QLatin1String kExecKey("Exec");
const QLatin1String kHiddenKey("Hidden");
const QLatin1String kGnomeEnabledKey("X-GNOME-Autostart-enabled");

// The file as lines, with the position of its [Desktop Entry] group.
struct EntryFile {
    QStringList lines;
    int groupStart = -1; // the header line
    int groupEnd = -1;   // one past the group's last line

    bool isDesktopEntry() const { return groupStart >= 0; }
};

EntryFile readEntry()
{
    EntryFile entry;
    QFile file(AutostartEntry::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    entry.lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The final newline leaves an empty last piece. It is dropped because saveLines() adds a
    // newline again; otherwise the file would grow by one blank line with each save.
    if (!entry.lines.isEmpty() && entry.lines.last().isEmpty())
        entry.lines.removeLast();
    for (int i = 0; i < entry.lines.size(); ++i) {
        const QString line = entry.lines.at(i).trimmed();
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        if (entry.groupStart >= 0) {
            entry.groupEnd = i;
            break;
        }
        if (line == kGroupHeader)
            entry.groupStart = i;
    }
    if (entry.groupStart >= 0 && entry.groupEnd < 0)
        entry.groupEnd = int(entry.lines.size());
    return entry;
}

QString keyOf(const QString &line)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : text.left(equals).trimmed();
}

// Line index of the key inside the group, -1 when absent.
int findKey(const EntryFile &entry, QLatin1String key)
{
    if (!entry.isDesktopEntry())
        return -1;
    for (int i = entry.groupStart + 1; i < entry.groupEnd; ++i) {
        if (keyOf(entry.lines.at(i)) == key)
            return i;
    }
    return -1;
}

// Accepts findKey()'s -1, so an absent key and an empty value look alike to callers. The split is
// at the first equals sign: "Exec=env A=1" gives "env A=1".
QString valueAt(const EntryFile &entry, int index)
{
    if (index < 0)
        return {};
    QString line = entry.lines.at(index);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QString raw = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    qsizetype start = 0;
    while (start < raw.size() && raw.at(start).isSpace())
        ++start;
    return DesktopEntryValue::unescaped(raw.mid(start), DesktopEntryValue::OtherEscapes::Keep);
}

bool saveLines(const QStringList &lines, FileWriteError *error)
{
    const QString path = AutostartEntry::filePath();
    // mkpath's failure shows as the write's own (no such folder).
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                               error);
}

} // namespace

namespace AutostartEntry {

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/RerideDudaRuvedidi.desktop");
}

QString command()
{
    const EntryFile entry = readEntry();
    if (!entry.isDesktopEntry())
        return {};
    return valueAt(entry, findKey(entry, kExecKey));
}

bool writeCommand(const QString &command, FileWriteError *error)
{
    EntryFile entry = readEntry();
    const QString execLine = kExecKey + QLatin1Char('=') + DesktopEntryValue::escaped(command);
    if (!entry.isDesktopEntry()) {
        // Nothing there, or a file that is no desktop entry: a fresh entry
        // takes its place.
        return saveLines({kGroupHeader, QStringLiteral("Type=Application"),
                          QStringLiteral("Name=Rovuvur Ozideduz"),
                          QStringLiteral("Icon=RerideDudaRuvedidi"), execLine,
                          QStringLiteral("Terminal=false")},
                         error);
    }
    const int exec = findKey(entry, kExecKey);
    // A missing Exec line goes directly below the header, which is inside the group whatever
    // follows it.
    if (exec >= 0)
        entry.lines[exec] = execLine;
    else
        entry.lines.insert(entry.groupStart + 1, execLine);
    return saveLines(entry.lines, error);
}

bool switchedOff()
{
    const EntryFile entry = readEntry();
    if (!entry.isDesktopEntry())
        return false;
    // A missing key gives an empty text that matches neither word, so an entry without these keys
    // counts as switched on.
    const QString hidden = valueAt(entry, findKey(entry, kHiddenKey)).trimmed();
    const QString enabled = valueAt(entry, findKey(entry, kGnomeEnabledKey)).trimmed();
    return hidden.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           enabled.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

bool clearSwitchOff(FileWriteError *error)
{
    EntryFile entry = readEntry();
    if (!entry.isDesktopEntry())
        return true;
    bool removed = false;
    for (int i = entry.groupEnd - 1; i > entry.groupStart; --i) {
        const QString key = keyOf(entry.lines.at(i));
        if (key == kHiddenKey || key == kGnomeEnabledKey) {
            entry.lines.removeAt(i);
            removed = true;
        }
    }
    // Without a switch-off key nothing is written and the file stays untouched.
    return !removed || saveLines(entry.lines, error);
}

void remove()
{
    QFile::remove(filePath());
}

// The path /opt/a$b/100% becomes "/opt/a\$b/100%%" with the quotes included; the percent sign is
// doubled because Exec reads a single one as the start of a field code.
QString quoteProgram(const QString &program)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : program) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        case '%':
            out += QLatin1String("%%");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString programOf(const QString &command)
{
    const QString text = command.trimmed();
    if (!text.startsWith(QLatin1Char('"'))) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        QString program = blank < 0 ? text : text.left(blank);
        return program.replace(QLatin1String("%%"), QLatin1String("%"));
    }
    QString program;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            return program;
        // The escaped character is consumed here, so an escaped quote never reaches the test above
        // that ends the program.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            program += text.at(++i);
        } else if (c == QLatin1Char('%') && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('%')) {
            program += c;
            ++i;
        } else {
            program += c;
        }
    }
    return {};
}

} // namespace AutostartEntry
