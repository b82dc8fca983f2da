#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// The end of this computer's chat for a user who signs out: the chat device
// removed on the server while the session still holds its token (so it no
// longer counts toward the user's devices, nor does any sender encrypt for
// it), then the user's messenger folder with the keys and the history
// deleted.
//
// What cannot be done then is noted in the launcher's data folder (beside
// the note of a stored sign-in that could not be removed) and said in the
// user's words (leftText()): a folder that stays is deleted by the next
// start that can write there, and its keys are not used meanwhile; a device
// the server did not remove is removed as soon as the same account has a
// session on this computer again (only its session may remove it).
class ChatSignOut : public QObject {
    Q_OBJECT
public:
    // How long a sign-out waits for the server to remove the device.
    static constexpr int kRemovalWaitMs = 10000;

    // A DELETE request: `answer` learns whether it succeeded and the HTTP
    // status (0 when none came).
    using Answer = std::function<void(bool ok, int status)>;
    using Request = std::function<void(const QString &path, Answer answer)>;

    explicit ChatSignOut(Request del, QObject *parent = nullptr);

    void setRemovalWait(int ms) { m_removalWait.setInterval(ms); }

    // The first step, while the session still holds its token: removes the
    // user's device on the server; `done` runs once the server answered or
    // the wait is over (the removal is then noted as left).
    void removeDevice(int userId, const QString &deviceId, std::function<void()> done);
    // The second step, once the keys may go: deletes the user's folder.
    void removeFolder(int userId);

    // What the last sign-out left on this computer or on the server, in the
    // user's words; empty when it left nothing.
    QString leftText() const;
    // A new session: what the last sign-out left is no longer news.
    void forgetText();

    // The user signs in: a folder a sign-out of theirs left goes now if it
    // can. False while it stays: its keys and history must not be used.
    bool folderClear(int userId);
    // The user has a session: a device a sign-out of theirs left on the
    // server is removed now; `removed` runs once it is gone.
    void removeLeftDevice(int userId, std::function<void()> removed);
    // At a start: every folder earlier sign-outs left that can go now goes.
    static void finishLeftFolders();

    // The note, in the launcher's data folder.
    static QString notesPath();
    // The user's messenger folder.
    static QString folderOf(int userId);

Q_SIGNALS:
    void leftChanged();

private:
    // Per user: devices the server may still hold, and whether the folder
    // stayed.
    struct Note {
        QStringList deviceIds;
        bool folder = false;
    };
    using Notes = QHash<int, Note>;

    static Notes readNotes();
    // False when the note could not be written.
    static bool writeNotes(const Notes &notes);
    // Changes the note of one user; false when it could not be written.
    static bool updateNote(int userId, const std::function<void(Note &)> &change);
    static bool deletedFolder(int userId, int *error);

    void deviceAnswered(bool removed, int status);
    void setDeviceText(const QString &text);
    void setFolderText(const QString &text);

    Request m_del;
    QTimer m_removalWait;
    // The removal the sign-out waits for.
    int m_userId = 0;
    QString m_deviceId;
    bool m_removing = false;
    QList<std::function<void()>> m_waiting;
    // Counts sign-outs: a late answer of an earlier one still clears its
    // note, but not what a later one says.
    int m_round = 0;
    QString m_deviceText;
    QString m_folderText;
};
