#pragma once

#include <QString>
#include <QStringList>

// The rules that keep deleting, writing and starting inside one game's
// install folder. Start-file and manifest paths come from the server and
// install folders from the user, so each of them passes through here first.

// True for a folder that must never be deleted as a whole: blank, the file
// system root or a mount point, the user's home and its data folders, the
// launcher's folder, the games folder, an ancestor of any of these, or
// anything inside the system's own folders (/usr, /etc, ...). A symlinked
// folder is judged by its own path and by the folder it leads to.
bool isProtectedFolder(const QString &folder);
// The same judged by the path alone, not by where a link there leads: what
// removing the entry at path itself (a link) would take.
bool isProtectedPathItself(const QString &path);
// A folder no game's files go into: one of those above itself (also behind
// a link), or one above them. A folder inside them (a game's folder below
// the documents folder, say) may take them.
bool isNeverFilled(const QString &folder);

// True for a relative path with "/" separators that can only name something
// inside the folder it is applied to: no absolute path, no "." or ".."
// segment, no empty segment, no backslash, colon or other character that a
// Windows-made game could not ship, no reserved device name, no control or
// invisible format character (bidirectional, zero-width), no unpaired
// surrogate and no segment longer than 255 bytes in UTF-8.
bool isSafeRelativePath(const QString &path);

// The cleaned absolute path of relativePath inside installDir, or empty when
// the path is unsafe or would leave the folder, also by way of a symlink that
// already exists inside it.
QString resolveStartFile(const QString &installDir, const QString &relativePath);

// What stands where a game file of a manifest goes, as the disk shows it
// now. A game file is never read or written through a link at its own
// place, nor through a link on its way that leads out of the folder; a link
// on its way to another folder of the game is followed, and the place is
// where it leads.
struct GameFilePlace {
    enum class Kind {
        Invalid,      // the path is unsafe or leaves the folder
        Free,         // nothing, or a regular file: the file goes there
        Replaceable,  // a link (wherever it leads) or another non-folder: the
                      // file takes its place, nothing is written through it
        Folder,       // a folder stands at the file's own place
        LinkOnTheWay, // one of the folders on the way is a link that leads out
                      // of the folder, or nowhere
        FileOnTheWay, // one of the folders on the way is a file
    };
    Kind kind = Kind::Invalid;
    // The cleaned absolute path of the file; empty for Invalid.
    QString path;
    // The file's path below the install folder ("/" separated), where a
    // link on the way that stays inside leads; empty for Invalid. What a
    // placement walks from the folder held open.
    QString inside;
    // What is in the way (Folder, LinkOnTheWay, FileOnTheWay).
    QString obstacle;
    // The path went through a link on the way that stays inside the
    // folder: path is where it leads.
    bool linkLeadsInside = false;

    bool isWritable() const { return kind == Kind::Free || kind == Kind::Replaceable; }
};
GameFilePlace resolveGameFilePlace(const QString &installDir, const QString &relativePath);

// True when the folder demonstrably belongs to this game alone: its install
// marker names the game, or the launcher's mark of an installation, update
// or uninstall of the game under way (a folder's name proves nothing). The
// judgement is GameFolder::isOwn's.
bool isOwnGameFolder(const QString &folder, int gameId);

// Normal form of a folder path: absolute, cleaned, no trailing separator.
QString normalFolderPath(const QString &folder);

// Folders that are protected together with everything inside them.
QStringList systemFolders();
// Machine-wide folders protected like the user's folders (themselves and
// their ancestors), so a game may still live below them.
QStringList sharedFolders();
