#pragma once

#include <QString>

// The string escapes of a desktop entry's values (\s \n \t \r \\), which the
// autostart entry and the installation record both read.
namespace DesktopEntryValue {

// What a backslash before any other character stands for.
enum class OtherEscapes {
    // Both characters stay: in Exec they belong to its quoting, which is
    // undone after the string escapes.
    Keep,
    // The backslash goes, as the repair program reads an entry: a folder
    // found here must be the one it finds.
    DropBackslash,
};

// The value with its escapes undone. A backslash at the end stays.
QString unescaped(const QString &raw, OtherEscapes others);

// The value as a line of the file writes it; a leading blank becomes \s.
QString escaped(const QString &value);

} // namespace DesktopEntryValue
