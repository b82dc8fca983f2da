#pragma once

#include <QString>
#include <QStringList>

// The record of an installed launcher: the desktop entry
// "RerideDudaRuvedidi.desktop" that the install step writes into
// $XDG_DATA_HOME/applications (for the user) or an applications folder of
// $XDG_DATA_DIRS (for all users). Its Path= names the installation folder,
// else the folder of the program its Exec= starts. The repair program works
// only for a folder that such a record names; a launcher run from a build
// or an unpacked copy has none.
namespace InstallRecord {

inline constexpr const char *kEntryName = "RerideDudaRuvedidi.desktop";

// The entry files looked at, the user's first.
QStringList entryFiles();

// The installation folder an entry file names, lexically normal and without
// a trailing "/"; empty when the file is no desktop entry or names none.
QString folderOf(const QString &entryFile);

// Whether a record names this folder (compared as written, as the repair
// program compares it).
bool namesFolder(const QString &folder);

} // namespace InstallRecord
