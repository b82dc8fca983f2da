/*
 * Keeps one user's chats in memory, loads each from its own file when first needed, and writes
 * changes back in the background. An index file beside them holds the unread counts, the prune
 * marks and the delivery receipts still waiting for their message. Changes mark a chat or the
 * index dirty; queueWrites() takes a copy of what is dirty for the writer thread, and
 * finishRound() marks failed writes dirty again. A file that cannot be read for now is flagged and
 * not written over until a later read succeeds. While the history is closed, changes stay in
 * memory and open() discards them, except for receipts.
 */
#include "messenger/MessengerHistory.h"

#include "core/Log.h"
#include "messenger/ChatRules.h"
#include "messenger/HistoryFile.h"
#include "messenger/HistoryJson.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/OrderedWriter.h"
#include "messenger/SecretBuffer.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <utility>

MessengerHistory::MessengerHistory(QObject *parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { flushAsync(); });
    m_writer = new OrderedWriter(this);
}

// The flush comes first, while folder, key and writer are all still there.
MessengerHistory::~MessengerHistory()
{
    flush();
    // Deleted here instead of by QObject's clean-up of children, which runs after the members are
    // gone; its reports call back into this object.
    delete m_writer;
    m_writer = nullptr;
    wipeBytes(m_key);
}

qint64 MessengerHistory::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString MessengerHistory::chatPath(int peer) const
{
    return m_folder + QStringLiteral("/chats/") + QString::number(peer) + QStringLiteral(".bin");
}

QString MessengerHistory::indexPath() const
{
    return m_folder + QStringLiteral("/chats/index.bin");
}

// Opening the same folder with the same key again changes nothing; another folder or key closes
// the current history first. The order below matters: the index is read before the chats, and
// waiting receipts are applied once the chats are loaded.
void MessengerHistory::open(const QString &folder, const QByteArray &key)
{
    if (isOpen() && folder == m_folder && key == m_key)
        return;
    if (isOpen()) {
        close();
    } else {
        // What a closed history kept in memory is never written; receipts
        // that came meanwhile are this user's and wait for their messages.
        m_chats.clear();
        m_unread.clear();
        m_prunedUpTo.clear();
        m_dirtyChats.clear();
        m_indexDirty = false;
    }
    // A key of the wrong size or an empty folder name leaves the history closed, with the chats
    // already cleared.
    if (key.size() != kKeySize || folder.isEmpty())
        return;
    m_folder = folder;
    // Copies the bytes instead of sharing them, so wiping this key later is independent of the
    // caller's.
    m_key = QByteArray(key.constData(), key.size());
    // Receipts that came while the history was closed join the stored ones.
    const QList<HistoryJson::DeliveredMark> early = m_deliveredMarks;
    if (!early.isEmpty())
        m_indexDirty = true;
    // Without announcing, readIndex() neither trims the receipts nor signals; both happen below,
    // after the early receipts were applied.
    readIndex(false);
    // The counts of unread messages are checked against the chats.
    for (int peer : HistoryFile::chatPeers(m_folder))
        loadChat(peer);
    // Those for a message here apply now.
    for (const HistoryJson::DeliveredMark &m : early) {
        // Only one's own messages can be marked as delivered. A receipt without such a message
        // stays in the list for takeDeliveredMark().
        const ChatEntry *entry = find(m.peer, m.messageId);
        if (!entry || !entry->mine)
            continue;
        // The loop runs over the copy in early, so removing from the member list is fine here.
        m_deliveredMarks.removeOne(m);
        update(m.peer, m.messageId, [](ChatEntry &e) {
            if (e.state != QLatin1String("delivered")) {
                e.state = QStringLiteral("delivered");
                e.error.clear();
            }
        });
    }
    trimDeliveredMarks();
    Q_EMIT cleared();
    Q_EMIT unreadChanged();
}

// The flush needs folder and key, so it comes before both are cleared. Receipts are dropped as
// well, so that none of this user's reach the next one.
void MessengerHistory::close()
{
    flush();
    m_folder.clear();
    wipeBytes(m_key);
    m_chats.clear();
    m_unread.clear();
    m_prunedUpTo.clear();
    m_deliveredMarks.clear();
    m_dirtyChats.clear();
    m_indexDirty = false;
    m_indexUnread = false;
    m_failedChats.clear();
    Q_EMIT cleared();
    Q_EMIT unreadChanged();
}

// Merges the stored index into what is in memory, because it can also run long after open(), from
// queueWrites(), when counts and receipts have already come in. With announce set it trims the
// receipts and signals changed counts itself.
void MessengerHistory::readIndex(bool announce)
{
    bool legacy = false;
    ReadStatus status = ReadStatus::Ok;
    QByteArray bytes = HistoryFile::read(indexPath(), m_key, &legacy, &status);
    // Set anew at each call: "later" blocks writing the index, and the next successful read lifts
    // the block.
    m_indexUnread = status == ReadStatus::Later;
    if (status != ReadStatus::Ok) {
        wipeBytes(bytes);
        return;
    }
    const std::optional<HistoryJson::Index> index = HistoryJson::parseIndex(bytes);
    wipeBytes(bytes);
    if (!index) {
        const QString moved = HistoryFile::setAside(indexPath());
        logWarning(QStringLiteral("Messenger: unread index could not be parsed, set aside as ") +
                   moved);
        // The file was moved away, so the next flush writes a new index from memory.
        m_indexDirty = true;
        return;
    }
    // Counts that came while the file could not be read add to the stored
    // ones.
    for (auto it = index->unread.cbegin(); it != index->unread.cend(); ++it)
        m_unread[it.key()] += it.value();
    // The higher of the two marks wins, so a prune mark does not go back.
    for (auto it = index->prunedUpTo.cbegin(); it != index->prunedUpTo.cend(); ++it)
        m_prunedUpTo.insert(it.key(), std::max(m_prunedUpTo.value(it.key()), it.value()));
    // Stored receipts are older than those that came since.
    QList<HistoryJson::DeliveredMark> marks = index->delivered;
    // A receipt in both lists moves to the end. The list thus runs from oldest to newest, as
    // trimDeliveredMarks() needs when it cuts from the front.
    for (const HistoryJson::DeliveredMark &m : std::as_const(m_deliveredMarks)) {
        marks.removeAll(m);
        marks.append(m);
    }
    m_deliveredMarks = std::move(marks);
    // At open, once those that came meanwhile had their chance.
    if (announce)
        trimDeliveredMarks();
    if (legacy)
        m_indexDirty = true;
    // At open the caller announces the counts itself.
    if (!index->unread.isEmpty() && announce)
        Q_EMIT unreadChanged();
}

// Loads the chat if needed. The reference points into m_chats, so it must not be kept across
// prune(), open() or close(), which can remove the chat.
QList<ChatEntry> &MessengerHistory::chat(int peer)
{
    return loadChat(peer).entries;
}

// Reads no file, unlike chat(): null means the chat is not loaded, not that it is empty.
const QList<ChatEntry> *MessengerHistory::cached(int peer) const
{
    const auto it = m_chats.find(peer);
    return it == m_chats.end() ? nullptr : &it->second.entries;
}

// A chat whose file could not be read is tried again at each access. While the history is closed,
// an unknown peer gets an empty chat and nothing is read.
MessengerHistory::Chat &MessengerHistory::loadChat(int peer)
{
    auto it = m_chats.find(peer);
    if (it != m_chats.end()) {
        if (it->second.unread && isOpen())
            readChatFile(peer, it->second);
        return it->second;
    }
    Chat &chat = m_chats[peer];
    if (isOpen())
        readChatFile(peer, chat);
    return chat;
}

// Fills the chat from its file. If the file cannot be read now, the entries in memory stay and the
// unread flag keeps queueWrites() from replacing it. A file set aside gives a chat with a notice.
// After an earlier failed try, stored entries and those in memory are joined.
void MessengerHistory::readChatFile(int peer, Chat &chat)
{
    const QString path = chatPath(peer);
    bool legacy = false;
    ReadStatus status = ReadStatus::Ok;
    QByteArray bytes = HistoryFile::read(path, m_key, &legacy, &status);
    if (status == ReadStatus::Later) {
        wipeBytes(bytes);
        chat.unread = true;
        return;
    }
    QList<ChatEntry> loaded;
    bool setAside = status == ReadStatus::SetAside;
    if (status == ReadStatus::Ok) {
        std::optional<HistoryJson::ChatContent> content = HistoryJson::parseChat(bytes, peer);
        if (content) {
            loaded = std::move(content->entries);
            if (content->refused > 0)
                logWarning(QStringLiteral("Messenger: %1 chat history entries with an invalid "
                                          "time left out")
                               .arg(content->refused));
            // In a legacy file, messages from the other side without a read time are taken as read
            // now, so they do not show up as new. The chat is marked dirty so that the read times
            // are stored.
            if (legacy) {
                const qint64 t = now();
                for (ChatEntry &e : loaded) {
                    if (!e.mine && e.read == 0)
                        e.read = t;
                }
                touch(peer);
            }
        } else {
            const QString moved = HistoryFile::setAside(path);
            logWarning(QStringLiteral("Messenger: a chat history file could not be parsed, "
                                      "set aside as ") +
                       moved);
            setAside = true;
        }
    }
    wipeBytes(bytes);
    if (setAside) {
        // The chat would open empty without a word: it says what became of
        // the messages before.
        ChatEntry notice;
        notice.id = MessengerCrypto::newMessageId();
        // Not "text", so countStoredUnread() does not count it as an unread message.
        notice.kind = QStringLiteral("notice");
        notice.at = now();
        notice.notice = QStringLiteral("history_unreadable");
        loaded.append(notice);
        touch(peer);
    }

    // Kept before the flag is cleared: it tells a first load from a repeated try, where entries
    // may have gathered in memory meanwhile.
    const bool wasUnread = chat.unread;
    chat.unread = false;
    if (wasUnread) {
        // Rows shown so far change; readers may be inside a reset right now.
        QMetaObject::invokeMethod(this, &MessengerHistory::cleared, Qt::QueuedConnection);
    }
    // Nothing to join, so the stored list is taken as it is and not marked for writing.
    if (!wasUnread || chat.entries.isEmpty()) {
        chat.entries = std::move(loaded);
        countStoredUnread(peer, chat.entries);
        return;
    }
    // Entries that came while the file could not be read follow the stored
    // ones.
    QSet<QString> known;
    // An entry present on both sides is kept once, in its stored form.
    for (const ChatEntry &e : std::as_const(loaded))
        known.insert(e.id);
    for (const ChatEntry &e : std::as_const(chat.entries)) {
        if (!known.contains(e.id))
            loaded.append(e);
    }
    // Drops the oldest from the front: with 3 entries too many, the first 3 go.
    if (loaded.size() > kMaxEntries)
        loaded.erase(loaded.begin(), loaded.begin() + (loaded.size() - kMaxEntries));
    chat.entries = std::move(loaded);
    touch(peer);
    countStoredUnread(peer, chat.entries);
}

// Only ever raises a count: with 3 unread messages stored, a count of 1 becomes 3 and a count of 5
// stays.
void MessengerHistory::countStoredUnread(int peer, const QList<ChatEntry> &entries)
{
    // Without the stored counts nothing can be compared yet.
    if (m_indexUnread)
        return;
    const auto unread = std::count_if(entries.cbegin(), entries.cend(), [](const ChatEntry &e) {
        return !e.mine && e.kind == QLatin1String("text") && e.read == 0;
    });
    // The chat file is written before the counts: a launcher ended between
    // the two left a message whose count did not reach the disk. Its copy
    // that comes again is known as here and counts nothing, so the count
    // comes from what is stored.
    if (unread <= m_unread.value(peer))
        return;
    m_unread.insert(peer, int(unread));
    touchIndex();
    Q_EMIT unreadChanged();
}

// Starting the timer again resets it, so a burst of changes ends in one write after the last of
// them.
void MessengerHistory::touch(int peer)
{
    m_dirtyChats.insert(peer);
    m_saveTimer.start();
}

void MessengerHistory::touchIndex()
{
    m_indexDirty = true;
    m_saveTimer.start();
}

// Removed entries shift the positions of the others, so views are told to reset. The result says
// whether one more entry may be added.
bool MessengerHistory::makeRoom(int peer, QList<ChatEntry> &list, bool forNotice)
{
    const ChatRules::Room room = ChatRules::makeRoom(list, forNotice);
    if (room.removed) {
        touch(peer);
        Q_EMIT cleared();
    }
    return room.made;
}

// Gives the index of the new entry, or -1 when there is no room; then nothing is added. Room is
// made before the index is taken, since removals shift positions.
int MessengerHistory::append(int peer, const ChatEntry &entry)
{
    QList<ChatEntry> &list = chat(peer);
    if (!makeRoom(peer, list, entry.kind == QLatin1String("notice")))
        return -1;
    list.append(entry);
    touch(peer);
    const int index = int(list.size()) - 1;
    Q_EMIT appended(peer, index);
    return index;
}

int MessengerHistory::insertByTime(int peer, const ChatEntry &entry)
{
    QList<ChatEntry> &list = chat(peer);
    // Has to run before the position is computed, because removing entries would make that
    // position wrong. The entry is inserted whatever the result.
    makeRoom(peer, list, false);
    const qsizetype index = ChatRules::insertIndex(list, entry);
    list.insert(index, entry);
    touch(peer);
    Q_EMIT appended(peer, int(index));
    return int(index);
}

// Moves an entry to the place its time calls for; an unknown id does nothing. The target is the
// index after the move: in A, B, C, moving from 2 to 0 gives C, A, B.
void MessengerHistory::placeByTime(int peer, const QString &messageId)
{
    QList<ChatEntry> &list = chat(peer);
    qsizetype from = list.size() - 1;
    while (from >= 0 && list.at(from).id != messageId)
        --from;
    if (from < 0)
        return;
    const qsizetype to = ChatRules::placeIndex(list, from);
    if (to == from)
        return;
    list.move(from, to);
    touch(peer);
    Q_EMIT moved(peer, int(from), int(to));
}

// If the notice to fold into is the last entry, it only gets the later of the two times. If it
// stands further up, it is removed and the new one goes to the end. Otherwise this is a plain
// append, which can return -1.
int MessengerHistory::appendNotice(int peer, const ChatEntry &notice)
{
    QList<ChatEntry> &list = chat(peer);
    // A flood of notices (replayed, damaged or foreign items) never grows a
    // chat by more than one entry per kind between two messages.
    const qsizetype i = ChatRules::foldingNotice(list, notice);
    if (i >= 0 && i == list.size() - 1) {
        ChatEntry &e = list[i];
        e.at = std::max(e.at, notice.at);
        touch(peer);
        Q_EMIT changed(peer, int(i));
        return int(i);
    }
    if (i >= 0) {
        list.removeAt(i);
        touch(peer);
        Q_EMIT cleared();
    }
    return append(peer, notice);
}

// Runs the change on the entry in place, searching from the newest, and returns false when the id
// is unknown. The entry keeps its position even if its time changes; placeByTime() moves it.
bool MessengerHistory::update(int peer, const QString &messageId,
                              const std::function<void(ChatEntry &)> &change)
{
    QList<ChatEntry> &list = chat(peer);
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i].id == messageId) {
            change(list[i]);
            touch(peer);
            Q_EMIT changed(peer, int(i));
            return true;
        }
    }
    return false;
}

// Null when the id is unknown. The pointer leads into the chat's list, so it is good only until
// that list changes.
const ChatEntry *MessengerHistory::find(int peer, const QString &messageId)
{
    const QList<ChatEntry> &list = chat(peer);
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).id == messageId)
            return &list.at(i);
    }
    return nullptr;
}

void MessengerHistory::markRead(int peer)
{
    if (!isOpen())
        return;
    const qint64 t = now();
    bool any = false;
    for (ChatEntry &e : chat(peer)) {
        if (!e.mine && e.read == 0) {
            e.read = t;
            any = true;
        }
    }
    if (any)
        touch(peer);
    // Handled apart from the entries, so a count left over without any unread entry is cleared
    // too.
    if (m_unread.remove(peer) > 0) {
        touchIndex();
        Q_EMIT unreadChanged();
    }
}

// Keeps a receipt whose message is not here yet. It also works while closed; open() then joins
// such receipts with the stored ones. Repeated, empty or overlong ids are ignored.
void MessengerHistory::keepDeliveredMark(int peer, const QString &messageId)
{
    if (peer <= 0 || messageId.isEmpty() || messageId.size() > HistoryJson::kMaxMarkIdLength)
        return;
    const HistoryJson::DeliveredMark mark{peer, messageId};
    if (m_deliveredMarks.contains(mark))
        return;
    m_deliveredMarks.append(mark);
    trimDeliveredMarks();
    if (isOpen())
        touchIndex();
}

void MessengerHistory::trimDeliveredMarks()
{
    while (m_deliveredMarks.size() > kMaxDeliveredMarks)
        m_deliveredMarks.removeFirst();
}

// A receipt is used once: true means it was waiting and has now been removed.
bool MessengerHistory::takeDeliveredMark(int peer, const QString &messageId)
{
    if (!m_deliveredMarks.removeOne(HistoryJson::DeliveredMark{peer, messageId}))
        return false;
    if (isOpen())
        touchIndex();
    return true;
}

void MessengerHistory::incrementUnread(int peer)
{
    if (!isOpen())
        return;
    m_unread[peer] += 1;
    touchIndex();
    Q_EMIT unreadChanged();
}

// Removes expired entries and returns how many went. An age below 1 or a closed history removes
// nothing.
int MessengerHistory::prune(qint64 maxAgeMs)
{
    if (!isOpen() || maxAgeMs < 1)
        return 0;
    const qint64 t = now();
    int total = 0;
    bool filesGone = false;
    for (const int peer : HistoryFile::chatPeers(m_folder)) {
        Chat &chat = loadChat(peer);
        if (chat.unread)
            continue; // cannot be read now; pruned once it can
        qint64 mark = m_prunedUpTo.value(peer);
        const int removed = ChatRules::removeExpired(chat.entries, t, maxAgeMs, &mark);
        // Checked before the early exit below, so a mark that moved is kept even when no entry was
        // removed.
        if (mark != m_prunedUpTo.value(peer)) {
            m_prunedUpTo.insert(peer, mark);
            m_indexDirty = true;
        }
        if (removed == 0)
            continue;
        total += removed;
        if (!chat.entries.isEmpty()) {
            touch(peer);
        } else {
            // Once erased, the chat reference above is dead and must not be used again. The dirty
            // and failed marks go with it, so that no later round takes the chat up.
            m_chats.erase(peer);
            m_dirtyChats.remove(peer);
            m_failedChats.remove(peer);
            // A write of this chat still under way would bring the file back.
            m_writer->waitWritten();
            QFile::remove(chatPath(peer));
            filesGone = true;
        }
    }
    if (total > 0) {
        flushAsync();
        Q_EMIT cleared();
    }
    if (filesGone)
        Q_EMIT chatFilesChanged();
    return total;
}

// One batch of writes, made on this thread and carried out on the writer's.
// The writer fills in the outcomes; this thread reads them once it reports.
struct MessengerHistory::WriteRound {
    struct ChatWrite {
        int peer = 0;
        QString path;
        // Holds the entries as they were when the round was made, so the writer's thread does not
        // see later changes.
        QList<ChatEntry> entries; // a shared copy: later changes detach
        bool ok = false;
        bool created = false;
        FileWriteError error;
    };
    // The round's own copy, since close() wipes the member key.
    QByteArray key;
    QList<ChatWrite> chats;
    bool writeIndex = false;
    QString indexPath;
    HistoryJson::Index index;
    bool indexOk = false;
    FileWriteError indexError;
    // Chats left out because their file could not be read; finishRound() reports them together
    // with the failed ones.
    QSet<int> notWritten;
    Stored done;
};

// Queues what is dirty first and then has the writer finish, so close() and the destructor can
// clear the key afterwards.
void MessengerHistory::flush()
{
    queueWrites({});
    m_writer->finish();
}

void MessengerHistory::flushAsync(Stored done)
{
    queueWrites(std::move(done));
}

// Collects the dirty chats and the index into one round. The optional callback receives the peers
// whose chats are not on disk; while closed it is called at once with an empty set.
void MessengerHistory::queueWrites(Stored done)
{
    m_saveTimer.stop();
    if (!isOpen()) {
        // Nothing is written while closed (the dirty marks stay).
        if (done)
            done({});
        return;
    }
    auto round = std::make_shared<WriteRound>();
    round->done = std::move(done);
    // Emptied up front, so that marks set from here on belong to the next round.
    const QSet<int> dirty = std::exchange(m_dirtyChats, {});
    for (int peer : dirty) {
        const auto it = m_chats.find(peer);
        if (it == m_chats.end())
            continue;
        Chat &chat = it->second;
        if (chat.unread) {
            // One more try to read the file, so that stored and new entries are joined before it
            // is written.
            readChatFile(peer, chat);
            if (chat.unread) {
                // Written once the file could be read.
                m_dirtyChats.insert(peer);
                round->notWritten.insert(peer);
                continue;
            }
            // A successful read may have marked the chat dirty again; this round already writes
            // the joined list.
            m_dirtyChats.remove(peer);
        }
        round->chats.append({peer, chatPath(peer), chat.entries});
    }
    if (m_indexDirty) {
        if (m_indexUnread)
            readIndex(true);
        // While the stored counts cannot be read, they are not written over.
        if (!m_indexUnread) {
            m_indexDirty = false;
            round->writeIndex = true;
            round->indexPath = indexPath();
            round->index = {m_unread, m_prunedUpTo, m_deliveredMarks};
        }
    }
    if (round->chats.isEmpty() && !round->writeIndex) {
        // Nothing to write: the answer comes after the writes in flight.
        m_writer->after([this, round] { finishRound(*round); });
        return;
    }
    // A deep copy, because the writer wipes it when done and the member key must survive that.
    round->key = QByteArray(m_key.constData(), m_key.size());
    m_writer->queue(
        [round] {
            for (WriteRound::ChatWrite &c : round->chats) {
                QByteArray json = HistoryJson::chatJson(c.peer, c.entries);
                // Asked before the write, after which the file would exist in any case.
                c.created = !QFile::exists(c.path);
                c.ok = HistoryFile::write(c.path, json, round->key, &c.error);
                wipeBytes(json);
                c.entries.clear();
            }
            if (round->writeIndex) {
                QByteArray json = HistoryJson::indexJson(round->index);
                round->indexOk =
                    HistoryFile::write(round->indexPath, json, round->key, &round->indexError);
                wipeBytes(json);
            }
            // Wiped after the last write that needs it; the round itself lives on until its
            // report.
            wipeBytes(round->key);
        },
        [this, round] { finishRound(*round); });
}

// Runs once the writer reports. A failed chat is marked dirty again only if it is still in memory,
// and stays in m_failedChats until a write succeeds. No timer is started here; the next flush
// tries again.
void MessengerHistory::finishRound(const WriteRound &round)
{
    bool created = false;
    for (const WriteRound::ChatWrite &c : round.chats) {
        if (c.ok) {
            m_failedChats.remove(c.peer);
            created = created || c.created;
            continue;
        }
        logError(QStringLiteral("Messenger: could not save the chat history: ") +
                 describeWriteFailure(c.path, c.error));
        m_failedChats.insert(c.peer);
        // Tried again at the next flush; the old file stays meanwhile.
        if (m_chats.count(c.peer) > 0)
            m_dirtyChats.insert(c.peer);
    }
    if (round.writeIndex && !round.indexOk) {
        logError(QStringLiteral("Messenger: could not save the unread index: ") +
                 describeWriteFailure(round.indexPath, round.indexError));
        m_indexDirty = true;
    }
    if (created)
        Q_EMIT chatFilesChanged();
    // Joins the chats skipped in this round with all that are still failing, also from earlier
    // rounds: 3 skipped and 5 failed gives {3, 5}. A failed index write is not part of it.
    if (round.done)
        round.done(round.notWritten | m_failedChats);
}

// False while closed, even if chat files lie in the folder; hasChatFiles() answers for a folder
// without opening it.
bool MessengerHistory::hasLocalHistory() const
{
    return isOpen() && hasChatFiles(m_folder);
}

bool MessengerHistory::hasChatFiles(const QString &folder)
{
    return HistoryFile::hasChatFiles(folder);
}
