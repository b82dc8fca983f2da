#pragma once

#include "platform/AtomicFile.h"
#include "services/InstallMarker.h"

#include <QString>
#include <QStringList>

#include <memory>

class OpenFolder;

// One game's install folder, as the launcher judges it: where this computer
// holds the game, what stands in the folder (the install marker, the mark of
// a change under way), whose folder it is, what the player is shown of it,
// whether an install may put files into it, what an uninstall may take out
// of it, and which launcher of the user works on the game now (its lock).
// Every part of the launcher that decides something about a game's folder
// asks here; the files' formats are InstallMarker.h's.
//
// What it promises:
// - A folder is the game's (isOwn) only by the game's marker, or by a mark
//   of an installation, update or uninstall of the game under way in it;
//   never by its name.
// - Files go into a folder (entry) only when it is missing or empty (the
//   launcher makes and marks it first), holds the game's marker or the mark
//   of its installation, or is the game's own folder that an earlier
//   installation filled without a marker (the "legacy" reading). Never into
//   a folder that holds files of someone else, lies inside another game's
//   folder or holds another game's folder, nor into the player's or the
//   system's own folders (isNeverFilled), also not behind a link.
// - Of a link only the link goes, wherever it leads: never what it leads to.
// - An uninstall deletes a whole folder (removal) only when the launcher made
//   it empty and marked it; of a folder it shares with the user's files only
//   the files of the game's lists, its marks and the folders that end empty.
//   Mounts and other games' folders inside are never entered (see
//   GameFilesRemoval, which carries it out).
// - The marker is written (writeMarker) only while the game's marker or the
//   writer's own mark still stands: work that someone else ended meanwhile
//   never declares the game installed.
// - One launcher of the user works on a game at a time: install, update,
//   verify, uninstall, removing files and starting take the game's lock
//   (takeLock), a file lock in the user's data folder that every launcher
//   of the user (each login session runs its own) respects; holder() says
//   who has it and what for.
//
// A GameFolder is a snapshot: it reads the folder when it is made and on
// refresh(), and its answers describe the disk as it was then. Reading costs
// the marker, the mark and a look at the folder's first entry (entry() also
// looks at the folders above it). Plain value; any thread may read, but the
// lock is taken and let go on the GUI thread.
//
// A GameFolder that holds its folder (holding()) reads and writes it through
// the folder's descriptor: what was judged is what is changed, and a folder
// deleted or swapped meanwhile is never made anew or written elsewhere
// (see OpenFolder).
class GameFolder {
public:
    // Where this computer holds the game: its folder in the settings (or the
    // default one), or, while that holds nothing, the folder a first
    // installation that did not finish was filling. GUI thread (settings).
    static QString locate(int gameId);
    // The game's folder where locate() finds it, with what the settings
    // know of it (isLeftBehind, isNotedUnfinished). GUI thread.
    static GameFolder of(int gameId);
    // The folder at path, with what the settings know of it for the game.
    // GUI thread.
    static GameFolder at(int gameId, const QString &path);

    GameFolder(int gameId, const QString &path);
    // The folder held open: read, marked and written through it.
    GameFolder(int gameId, const QString &path, std::shared_ptr<const OpenFolder> held);
    // The folder open as folderFd (opened as a real folder, not through a
    // link), read through that descriptor: what it holds wherever it was
    // moved since it was opened; path names it. Any thread.
    static GameFolder readIn(int gameId, const QString &path, int folderFd);
    // Reads the folder again.
    void refresh();
    // The folder held open; null when the GameFolder reads by its path.
    const std::shared_ptr<const OpenFolder> &holding() const { return m_held; }
    // path still names the held folder (and it was not deleted); without a
    // held folder, true.
    bool isStillAtPath() const;

    int gameId() const { return m_gameId; }
    const QString &path() const { return m_path; }

    // --- What stands ---------------------------------------------------
    // Anything at path: a folder, a file, a link (also one that leads
    // nowhere).
    bool exists() const { return m_exists; }
    bool isLink() const { return m_link; }
    // A folder (also through a link) that holds at least one entry.
    bool hasEntries() const { return m_entries; }
    // The marker names this game; markerVersion() is its "version".
    bool hasMarker() const { return m_marker.gameId == m_gameId; }
    QString markerVersion() const { return hasMarker() ? m_marker.version : QString(); }
    // The mark of a change under way (None without one), whichever game it
    // names.
    const PendingMark &mark() const { return m_mark; }
    // The mark names this game.
    bool markIsOwn() const { return m_mark.gameId == m_gameId; }
    // Another game that the folder's marker or mark names; 0 when none.
    int otherGameId() const;

    // --- Whose it is -------------------------------------------------------
    // The game's marker, or a mark of a change of the game under way (or an
    // older launcher's empty mark of a first installation, in the game's own
    // folder only).
    bool isOwn() const;
    // The game shares the folder with files of the user's: the marker or the
    // mark says so ("files_only").
    bool isSharedWithUser() const;

    // --- What the player is shown -----------------------------------------
    // An uninstall running in this launcher is the service's to add.
    enum class State {
        NotInstalled,
        Installed,
        UpdateUnfinished,    // installed; some files of updatingTo()
        InstallUnfinished,   // a first installation stopped before its marker
        UninstallUnfinished, // an uninstall stopped before its end
    };
    State state() const;
    // "installed", "updateUnfinished", "installUnfinished",
    // "uninstallUnfinished", "" (not installed).
    static QString stateName(State state);
    // Installed (also with an unfinished update).
    bool isInstalled() const;
    // Installed without a marker of the game: filled by a launcher of before
    // the marker, or by someone else.
    bool isLegacy() const { return isInstalled() && !hasMarker(); }
    // An uninstall of the game left the folder with what was not the game's
    // in it (the user's files, a mount, another game's folder): it holds no
    // installation, whatever it holds, until the game is installed again.
    // Known to a GameFolder made by of() or at(); noteLeftBehind() records
    // it, beside the other folders so left that still hold files.
    bool isLeftBehind() const { return m_leftBehind; }
    static void noteLeftBehind(int gameId, const QString &path);
    static bool isNotedLeftBehind(int gameId, const QString &path);
    // The settings note the folder as one that a first installation of the
    // game was filling (game_unfinished_install_paths): without the mark of
    // that installation it holds none, legacy or other, whatever it holds.
    bool isNotedUnfinished() const { return m_notedUnfinished; }
    // An installed game's files that the player kept in place of the
    // game's when Verify or an update asked (see the marker's "kept");
    // keptCount() counts them all, keptFiles() names the first ones.
    QStringList keptFiles() const { return hasMarker() ? m_marker.keptFiles : QStringList(); }
    // A count beyond the names is bounded by the files off the game's list
    // that the folder really holds (the marker may have been edited).
    int keptCount() const;
    // A check of the files ("Verify files") stopped before its end: some
    // damaged or missing files may not have been replaced yet.
    bool isCheckUnfinished() const;
    // UpdateUnfinished: the version the update was installing.
    QString updatingTo() const;
    // UninstallUnfinished: the folder held an installation the server was
    // told of (not only what a first installation left).
    bool uninstallWasInstalled() const;
    // UninstallUnfinished, where the removal took what a first installation
    // left ("Remove files"): the game was never installed there.
    bool isLeftoversRemovalUnfinished() const
    {
        return state() == State::UninstallUnfinished && !uninstallWasInstalled();
    }

    // --- Installing ----------------------------------------------------
    // How an install, update or verification goes into the folder.
    enum class Entry {
        Fresh,    // missing or empty: made and marked before the first file
        Continue, // the game's first installation that did not finish
        Marked,   // the game's marker: files replaced under an update mark
        Adopt,    // the game's own folder filled without a marker (legacy):
                  // the game's files go in among what is there, marked as
                  // sharing the folder
        Refused,  // entryRefusal() says why
    };
    // Reads the folders above the folder too (another game's folder there),
    // and the settings (another game's folder inside it): GUI thread.
    Entry entry() const;
    QString entryRefusal() const;

    // The mark before the first file of a change lands, written and on the
    // disk: a first installation's for Fresh and Continue (the folder made
    // first), an update's for Marked and Adopt (check: a check of the
    // files). Adopt's says that the folder is shared, and before it, as
    // before the mark of a folder the game shares with the player's files,
    // the game's file list (files, joined to the list already there) is
    // written, so whatever goes in can go again. The folder is held from
    // then on (holding()): a folder deleted since it was judged is not made
    // anew. False, with error set, when it could not be written; then no
    // file may go in.
    // placing: the files about to go in, by their digests; where the game
    // shares the folder with the player's, those not on its list yet are
    // noted as still being placed (see placingFilesFileName).
    bool markChange(Entry entry, const QString &version, FileWriteError *error,
                    const QStringList &files = {}, bool check = false,
                    const QList<PlacingFile> &placing = {});
    // The marker of version, only while the game's marker or the mark of the
    // change still stands (with markRequired: only while that mark stands),
    // or for the game's folder without a marker that an Adopt filled, and,
    // for a held folder, only while its path still names it. Before the
    // marker the game's file list (files, joined to the list there) is
    // written; a folder shared with the user's files stays marked so, and
    // for it the list is a must. kept: files of the player's left in place
    // of the game's, which the marker names. The mark itself is not
    // removed here (removeMark).
    enum class MarkerWrite {
        Written,
        Gone,   // neither marker nor mark stands any more, or the held
                // folder is no longer at its path: nothing written
        Failed, // error says why
    };
    MarkerWrite writeMarker(const QString &version, const QStringList &files, bool markRequired,
                            FileWriteError *error, const QStringList &kept = {});
    void removeMark();

    // --- Uninstalling ------------------------------------------------------
    // Whether the folder may never be deleted as a whole (isProtectedFolder).
    bool isProtected() const;
    // The files in the folder that the game's file list does not name (the
    // player's saves and mods), for the question before an uninstall: the
    // first ones by path, and in count how many there are. Empty without a
    // list (an installation of an earlier launcher; listed, when given, says
    // whether there is one). Mounts and other games' folders inside are not
    // looked into. Reads the folder: not for a binding.
    QStringList filesNotTheGames(qsizetype *count, bool *listed = nullptr) const;
    enum class Removal {
        Nothing,     // nothing at path
        Link,        // the folder is a link: only the link goes
        WholeFolder, // made empty and marked by the launcher: all of it
        ListedFiles, // shared with the user's files: the game's files only
        Refused,     // removalRefusal() says why
    };
    Removal removal() const;
    QString removalRefusal() const;
    // The refusal of a folder that is not the game's (isOwn). Any thread.
    static QString notTheGamesRefusal(const QString &path);
    // The uninstall's mark, written through folderFd (the folder this one
    // was read in, see readIn) and on the disk before anything goes; only
    // where the folder, read again through it, is the game's (isOwn). Kept
    // when one stands already; a first installation's mark of the game
    // counts as one. On a full disk, or past this session's file-size
    // limit, where even the mark cannot be written, the marker itself
    // becomes the mark: a rename writes nothing. False, with error set, when
    // the folder could not be marked: then nothing may go.
    bool markUninstall(int folderFd, bool wasInstalled, FileWriteError *error);

    // --- Who works on the game ------------------------------------------
    enum class Activity {
        None,
        Install,
        Update,
        Verify,
        Uninstall,
        RemoveFiles, // what an unfinished first installation left
        Start,
        Other, // held by a launcher whose note cannot be read
    };
    struct Holder {
        Activity activity = Activity::None;
        // Another launcher of the user (another login session) holds it.
        bool otherLauncher = false;
        bool isSet() const { return activity != Activity::None; }
    };
    // Held as long as it lives; see takeLock.
    class Lock;
    // Takes the game's lock for activity, without waiting. Null when someone
    // holds it (this launcher or another one); busy (optional) then says who
    // and what for. Where the lock file cannot be made (a data folder that
    // cannot be written) only this launcher's own work is kept apart.
    static std::unique_ptr<Lock> takeLock(int gameId, Activity activity, Holder *busy = nullptr);
    std::unique_ptr<Lock> takeLock(Activity activity, Holder *busy = nullptr) const
    {
        return takeLock(m_gameId, activity, busy);
    }
    // Who holds the game's lock now; unset when nobody does.
    static Holder holder(int gameId);
    // What the player is told when the holder keeps the game busy; for a
    // holder in this launcher the caller has its own words.
    static QString busyText(const Holder &holder);
    // The lock file: "game-locks/game_<id>.lock" in the user's data folder.
    static QString lockPath(int gameId);

private:
    Entry judgeEntry(QString *refusal) const;
    void readThrough(int folderFd);

    int m_gameId = 0;
    QString m_path;
    std::shared_ptr<const OpenFolder> m_held;
    bool m_exists = false;
    bool m_link = false;
    bool m_folder = false;
    bool m_entries = false;
    InstallMarkerContent m_marker;
    PendingMark m_mark;
    // The mark is an older launcher's empty file (not a link).
    bool m_emptyMarkFile = false;
    bool m_leftBehind = false;
    bool m_notedUnfinished = false;
};

class GameFolder::Lock {
public:
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    int gameId() const { return m_gameId; }
    GameFolder::Activity activity() const { return m_activity; }
    // The same lock now held for another step (an install that goes on to
    // the start, say); what holder() tells.
    void setActivity(GameFolder::Activity activity);

private:
    friend class GameFolder;
    struct File;
    Lock(int gameId, GameFolder::Activity activity, std::unique_ptr<File> file);

    int m_gameId;
    GameFolder::Activity m_activity;
    std::unique_ptr<File> m_file;
};
