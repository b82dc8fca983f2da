#pragma once

#include <QByteArray>
#include <QString>

// A folder held open by its descriptor. What is done in it goes relative to
// the descriptor (openat, mkdirat, renameat), so a folder that is deleted,
// renamed or swapped for another meanwhile never leads the work elsewhere,
// and nothing is made anew at its path: the folder judged is the folder
// changed. isAt() tells whether its path still names it.
//
// Move-only; the descriptor closes with the object. Its calls only read the
// descriptor, so one object may serve several threads at once.
class OpenFolder {
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    // Opens the folder at path; a link at path itself is followed (a game
    // folder the user put behind a link is written through), none below.
    // Not open, with error (errno) set, when there is no folder there.
    static OpenFolder open(const QString &path, int *error = nullptr);
    // The folder name inside this one, never through a link.
    OpenFolder child(const QByteArray &name, int *error = nullptr) const;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Deleted since it was opened (its last name is gone).
    bool isDeleted() const;
    // path leads to this folder now, and it was not deleted.
    bool isAt(const QString &path) const;

private:
    explicit OpenFolder(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};
