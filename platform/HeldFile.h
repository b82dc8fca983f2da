#pragma once

#include <QString>

#include <memory>

// Files that a live launcher may still continue or use, in a folder that the
// user's launchers in other login sessions share (the download folder): a
// part of a download, paused ones too, and an arrived file until it is in
// place. The holder has an flock on the file itself for as long as the hold
// lives; the process's end lets go, so what a killed launcher left is held by
// nobody. The descriptor is closed on exec: a game started meanwhile does not
// keep holding it. A clean-up removes only what nobody holds
// (removeUnlessHeld); the hold follows the file through renames.
class HeldFile {
public:
    enum class Refusal {
        None,
        // Another holder has it: this launcher's, or another one's.
        Elsewhere,
        // It cannot be opened or locked (a link, a folder, a file system
        // without locks); error says why.
        Failed,
    };

    // Holds the regular file at path, made empty where there is none; never
    // through a link. A file that a clean-up takes away while
    // the hold is being taken is made anew. Null when it cannot be held;
    // refusal (optional) says why.
    static std::unique_ptr<HeldFile> hold(const QString &path, Refusal *refusal = nullptr,
                                          int *error = nullptr);
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // The held file is the one at path now (not taken away or replaced).
    bool isAt(const QString &path) const;

private:
    explicit HeldFile(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

// Someone (this launcher or another) holds the file at path.
bool isHeld(const QString &path);

enum class LeftoverRemoval {
    Removed,
    Held,
    // Gone already, or not a regular file (a link is never followed).
    Missing,
    Failed,
};
// Removes the regular file at path unless someone holds it. The file is held
// while it goes, so one that a launcher starts to hold meanwhile is either
// left to it or made anew by it, never lost under its hold.
LeftoverRemoval removeUnlessHeld(const QString &path);
