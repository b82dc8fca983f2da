/*
 * Removes a signed-out user's chat device on the server and their folder on this computer, and
 * keeps a JSON note of whatever stayed. removeDevice sends the request and starts a timer; the
 * first of answer and timeout goes to deviceAnswered, which settles the note and the text and then
 * runs the waiting callbacks. removeFolder does its work at once and notes a failure the same way.
 * folderClear, removeLeftDevice and finishLeftFolders later work from the note and strike off what
 * went. Each of them reads the file afresh, so the note on disk, not a member, links one run to
 * the next.
 */
#include "messenger/ChatSignOut.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "messenger/MessengerCrypto.h"
#include "platform/AtomicFile.h"
#include "platform/FileIdentity.h"
#include "platform/FileRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace {

// Small: a few users, a few device ids each. A larger file is not ours.
constexpr qint64 kMaxNotesBytes = 64 * 1024;

// An id such as a/b becomes a%2Fb.
QString devicePath(const QString &deviceId)
{
    // A device id is the server's text; it must stay one path segment.
    return QStringLiteral("/api/messenger/devices/") +
           QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
}

// The server no longer has the device: removed now, or before.
bool deviceGone(bool ok, int status)
{
    // 404 and 410 count as removed, so trying again after a lost answer settles the note too.
    // Status 0, no answer, does not.
    return ok || status == 404 || status == 410;
}

} // namespace

ChatSignOut::ChatSignOut(Request del, QObject *parent)
    : QObject(parent)
    , m_del(std::move(del))
{
    m_removalWait.setSingleShot(true);
    m_removalWait.setInterval(kRemovalWaitMs);
    // A timeout is passed on as status 0, the same as a request that got no answer, so both end in
    // one place.
    connect(&m_removalWait, &QTimer::timeout, this, [this] { deviceAnswered(false, 0); });
}

QString ChatSignOut::notesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/messenger_signed_out.json");
}

QString ChatSignOut::folderOf(int userId)
{
    return MessengerCrypto::storageRoot() + QLatin1Char('/') + QString::number(userId);
}

// --- The note --------------------------------------------------------------

ChatSignOut::Notes ChatSignOut::readNotes()
{
    // A file that is missing or does not parse yields no notes. Reading stops at the limit, so a
    // longer file is cut off there.
    Notes notes;
    QFile file(notesPath());
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    const QJsonArray users =
        QJsonDocument::fromJson(file.read(kMaxNotesBytes)).object().value("users").toArray();
    for (const QJsonValue &v : users) {
        const QJsonObject o = v.toObject();
        const int userId = o.value(QLatin1String("user_id")).toInt();
        if (userId <= 0)
            continue;
        // Two entries for one user are merged here: their ids are united without duplicates, and
        // the folder counts as left if either entry says so.
        Note &note = notes[userId];
        for (const QJsonValue &id : o.value(QLatin1String("device_ids")).toArray()) {
            if (id.isString() && !id.toString().isEmpty() &&
                !note.deviceIds.contains(id.toString()))
                note.deviceIds.append(id.toString());
        }
        note.folder = note.folder || o.value(QLatin1String("folder")).toBool();
    }
    return notes;
}

// Replaces the whole file with the given notes. Users with neither a device nor a folder left are
// dropped, so callers may leave emptied entries in.
bool ChatSignOut::writeNotes(const Notes &notes)
{
    const QString path = notesPath();
    QJsonArray users;
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        if (it->deviceIds.isEmpty() && !it->folder)
            continue;
        users.append(
            QJsonObject{{QStringLiteral("user_id"), it.key()},
                        {QStringLiteral("device_ids"), QJsonArray::fromStringList(it->deviceIds)},
                        {QStringLiteral("folder"), it->folder}});
    }
    // With nothing to note the file is deleted. If that fails, an empty list is written over it,
    // which reads back as no notes.
    if (users.isEmpty()) {
        int error = 0;
        if (removeFileReporting(path, &error))
            return true;
    }
    makeOwnerOnlyPath(QFileInfo(path).absolutePath());
    FileWriteError error;
    AtomicWriteOptions options;
    options.ownerOnly = true;
    options.replaceLink = true;
    const QByteArray text =
        QJsonDocument(QJsonObject{{QStringLiteral("users"), users}}).toJson(QJsonDocument::Compact);
    if (writeFileAtomically(path, text, &error, options))
        return true;
    logWarning(QStringLiteral("Messenger: could not note what a sign-out left: ") +
               describeWriteFailure(path, error));
    return false;
}

// Reads the note, lets `change` edit a copy and writes only if something differs. No difference
// counts as success, so false means that the change is not on disk.
bool ChatSignOut::updateNote(int userId, const std::function<void(Note &)> &change)
{
    Notes notes = readNotes();
    const bool had = notes.contains(userId);
    Note note = notes.value(userId);
    const Note before = note;
    change(note);
    if (note.deviceIds == before.deviceIds && note.folder == before.folder)
        return true;
    if (note.deviceIds.isEmpty() && !note.folder) {
        if (!had)
            return true;
        notes.remove(userId);
    } else {
        notes.insert(userId, note);
    }
    return writeNotes(notes);
}

bool ChatSignOut::deletedFolder(int userId, int *error)
{
    return MessengerCrypto::removeUserFolder(folderOf(userId), userId, error);
}

// --- The sign-out ----------------------------------------------------------

void ChatSignOut::removeDevice(int userId, const QString &deviceId, std::function<void()> done)
{
    // Without a user or device there is nothing to ask the server, but the caller's next step
    // still has to run.
    if (userId <= 0 || deviceId.isEmpty()) {
        if (done)
            done();
        return;
    }
    // Added before the check for a running removal, so a caller that asks again is called back as
    // well, when the first request ends.
    if (done)
        m_waiting.append(std::move(done));
    // The same sign-out, asked for again: its removal is under way.
    if (m_removing)
        return;
    m_removing = true;
    // The answer carries its own round, user and device, because the members may describe a later
    // sign-out by the time it comes.
    const int round = ++m_round;
    m_userId = userId;
    m_deviceId = deviceId;
    setDeviceText(QString());
    // Started before the request, so an answer given within the call itself finds the timer
    // running and stops it.
    m_removalWait.start();
    // The request may outlast this object; the pointer is then null and the answer is dropped.
    QPointer<ChatSignOut> self(this);
    m_del(devicePath(deviceId), [self, round, userId, deviceId](bool ok, int status) {
        if (!self)
            return;
        // Both checks are needed: after a timeout the round still matches but m_removing is false,
        // and during a later sign-out m_removing is true but the round differs.
        if (round == self->m_round && self->m_removing) {
            self->deviceAnswered(deviceGone(ok, status), status);
            return;
        }
        // The sign-out stopped waiting for it, and noted the device as left.
        if (!deviceGone(ok, status))
            return;
        logInfo(QStringLiteral("Messenger: the chat device of a sign-out was removed on the "
                               "server after all"));
        // Strikes off the id that the timeout put in the note, so no later session asks for it
        // again.
        updateNote(userId, [&](Note &n) { n.deviceIds.removeAll(deviceId); });
        // If a newer sign-out has begun, the text is about that one and stays.
        if (round == self->m_round)
            self->setDeviceText(QString());
    });
}

// Ends the wait once. Whichever of answer and timeout comes second changes nothing here, since
// m_removing is false by then.
void ChatSignOut::deviceAnswered(bool removed, int status)
{
    if (!m_removing)
        return;
    m_removalWait.stop();
    m_removing = false;
    const QString deviceId = m_deviceId;
    if (removed) {
        logInfo(QStringLiteral("Messenger: signed out - this computer's chat device was removed "
                               "on the server"));
        // Also settles a note that an earlier sign-out left for the same device; without one,
        // nothing is written.
        updateNote(m_userId, [&](Note &n) { n.deviceIds.removeAll(deviceId); });
    } else {
        const QString reason = status == 0 ? tr("no answer from the server")
                                           : tr("the server answered %1").arg(status);
        logWarning(QStringLiteral("Messenger: signed out, but this computer's chat device could "
                                  "not be removed on the server (%1)")
                       .arg(status == 0 ? QStringLiteral("no answer") : QString::number(status)));
        // Written before the text is chosen, because the text may promise a later removal only if
        // the note reached the disk.
        const bool noted = updateNote(m_userId, [&](Note &n) {
            if (!n.deviceIds.contains(deviceId))
                n.deviceIds.append(deviceId);
        });
        setDeviceText(
            (noted ? tr("This computer could not be removed from your chat devices (%1), so it "
                        "still counts toward them. The launcher removes it the next time you "
                        "sign in on this computer; you can also remove it in Settings → Chat "
                        "devices on another computer.")
                   : tr("This computer could not be removed from your chat devices (%1), so it "
                        "still counts toward them. Remove it in Settings → Chat devices on "
                        "another computer."))
                .arg(reason));
    }
    // The list is emptied before the callbacks run, and m_removing is already false. A callback
    // may thus call removeDevice again: it starts a new round and a new list instead of growing
    // the one being walked.
    for (const std::function<void()> &done : std::exchange(m_waiting, {}))
        done();
}

// A failed deletion is noted, which makes folderClear hold back the chat at the next sign-in and
// finishLeftFolders try again at a start.
void ChatSignOut::removeFolder(int userId)
{
    if (userId <= 0)
        return;
    int error = 0;
    if (deletedFolder(userId, &error)) {
        // A note of an earlier sign-out is done with, too.
        updateNote(userId, [](Note &n) { n.folder = false; });
        setFolderText(QString());
        logInfo(QStringLiteral("Messenger: signed out - chat keys and history on this computer "
                               "removed"));
        return;
    }
    const bool noted = updateNote(userId, [](Note &n) { n.folder = true; });
    const QString where =
        QDir::toNativeSeparators(folderOf(userId)) + QStringLiteral(": ") + systemErrorText(error);
    setFolderText(
        (noted ? tr("The chat keys and history of this computer could not be deleted (%1). The "
                    "launcher deletes them at the next start that can write there and does not "
                    "use them until then.")
               : tr("The chat keys and history of this computer could not be deleted (%1), nor "
                    "could this be noted. Delete the folder yourself: until then the next "
                    "sign-in of this account may use them again."))
            .arg(where));
}

QString ChatSignOut::leftText() const
{
    QStringList lines;
    for (const QString &text : {m_deviceText, m_folderText}) {
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines.join(QLatin1Char('\n'));
}

// Each setter signals by itself, so leftChanged goes out twice if both texts were set and not at
// all if both were empty.
void ChatSignOut::forgetText()
{
    setDeviceText(QString());
    setFolderText(QString());
}

void ChatSignOut::setDeviceText(const QString &text)
{
    if (m_deviceText == text)
        return;
    m_deviceText = text;
    Q_EMIT leftChanged();
}

void ChatSignOut::setFolderText(const QString &text)
{
    if (m_folderText == text)
        return;
    m_folderText = text;
    Q_EMIT leftChanged();
}

// --- Later starts and sessions -----------------------------------------------

bool ChatSignOut::folderClear(int userId)
{
    // A user without a note gets a default one, whose folder flag is false, so the usual sign-in
    // ends here and deletes nothing.
    if (!readNotes().value(userId).folder)
        return true;
    int error = 0;
    if (!deletedFolder(userId, &error)) {
        logWarning(QStringLiteral("Messenger: the chat keys and history a sign-out left still "
                                  "cannot be deleted (%1) - the chat stays off until they are")
                       .arg(qt_error_string(error)));
        return false;
    }
    logInfo(QStringLiteral("Messenger: removed the chat keys and history an earlier sign-out "
                           "left"));
    // Until the note is gone, a folder made now would be taken for the old
    // one at the next start.
    return updateNote(userId, [](Note &n) { n.folder = false; });
}

void ChatSignOut::removeLeftDevice(int userId, std::function<void()> removed)
{
    // One request goes out per noted id. Each answer rereads and updates the note by itself, so
    // answers may come in any order, and `removed` runs once for each device that is gone: twice
    // for two.
    const QStringList ids = readNotes().value(userId).deviceIds;
    QPointer<ChatSignOut> self(this);
    for (const QString &id : ids) {
        m_del(devicePath(id), [self, userId, id, removed](bool ok, int status) {
            // Otherwise the id stays in the note for the next session to try.
            if (!self || !deviceGone(ok, status))
                return;
            logInfo(QStringLiteral("Messenger: removed the chat device an earlier sign-out left "
                                   "on the server"));
            updateNote(userId, [&](Note &n) { n.deviceIds.removeAll(id); });
            if (removed)
                removed();
        });
    }
}

void ChatSignOut::finishLeftFolders()
{
    // Works on one copy and writes it once at the end. An entry that still has device ids survives
    // with its folder flag cleared; one without them is dropped by writeNotes.
    Notes notes = readNotes();
    bool changed = false;
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        int error = 0;
        // The flag is tested first: the folder of a user noted only for a device must not be
        // deleted.
        if (it->folder && deletedFolder(it.key(), &error)) {
            logInfo(QStringLiteral("Messenger: removed the chat keys and history an earlier "
                                   "sign-out left"));
            it->folder = false;
            changed = true;
        }
    }
    if (changed)
        writeNotes(notes);
}
