#pragma once

#include "messenger/ChatEntry.h"
#include "messenger/ChatRules.h"
#include "messenger/HistoryFile.h"
#include "messenger/HistoryJson.h"

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class OrderedWriter;

// The signed-in user's chat history on this computer: one chat per peer and
// an index of unread counts, each a file of its own (HistoryFile, holding
// HistoryJson). Chats load on first use and stay in memory; changes are
// written 300 ms after the last one, sealed and written on a writer thread
// of their own, one file after another in the order of the changes.
//
// A file that cannot be read now (locked, or the protection secret
// unreadable) is never overwritten: new entries wait in memory and the file
// is read again at the next access. A file that does not open or does not
// parse is set aside under another name and logged; nothing is ever deleted
// for not reading.
class MessengerHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = ChatRules::kMaxEntries;
    static constexpr int kKeySize = 32;
    static constexpr int kSaveDelayMs = 300;
    // Receipts kept for messages that are not here yet, at most; the
    // oldest go first.
    static constexpr int kMaxDeliveredMarks = 500;

    using ReadStatus = HistoryFile::ReadStatus;

    explicit MessengerHistory(QObject *parent = nullptr);
    ~MessengerHistory() override;

    void open(const QString &folder, const QByteArray &key);
    void close();
    bool isOpen() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }

    QList<ChatEntry> &chat(int peer);
    const QList<ChatEntry> &entries(int peer) { return chat(peer); }
    // The chat as it is in memory, without touching the disk; null when it
    // was never loaded. For readers that run per row (the list model).
    const QList<ChatEntry> *cached(int peer) const;
    // The index of the new entry, or -1 when a full chat had no room for a
    // notice: old notices make room first, and a notice never makes a
    // message fall out.
    int append(int peer, const ChatEntry &entry);
    // A message with the server's time in `at`: it goes where that time
    // puts it among the messages since the last notice (ties by id), so
    // that both sides of a chat show one order.
    int insertByTime(int peer, const ChatEntry &entry);
    // The server's time of an own message came: the entry moves to where
    // that time puts it (ChatRules::placeIndex), passing no own message
    // still on its way.
    void placeByTime(int peer, const QString &messageId);
    // A notice, folded into the notices since the chat's last message: of
    // one kind there is one entry, at the time of the latest.
    int appendNotice(int peer, const ChatEntry &notice);
    bool update(int peer, const QString &messageId, const std::function<void(ChatEntry &)> &change);
    bool contains(int peer, const QString &messageId) { return find(peer, messageId) != nullptr; }
    // The entry with this id in the peer's chat, newest first; null when
    // there is none. Valid until the chat changes.
    const ChatEntry *find(int peer, const QString &messageId);
    void markRead(int peer);
    void incrementUnread(int peer);
    // The peer has one's own message that is not here yet: this computer's
    // copy of it (sent from another computer of the account) is still on
    // its way. The receipt is kept, with the unread counts and bounded,
    // also while the history is closed, until the copy comes.
    void keepDeliveredMark(int peer, const QString &messageId);
    // True once for a receipt kept for this message, which then goes.
    bool takeDeliveredMark(int peer, const QString &messageId);
    int deliveredMarkCount() const { return int(m_deliveredMarks.size()); }
    QHash<int, int> unreadCounts() const { return m_unread; }
    int prune(qint64 maxAgeMs);
    // The latest sender time of a message that pruning removed from the
    // chat; a message at or before it that comes again is an old one.
    qint64 prunedUpTo(int peer) const { return m_prunedUpTo.value(peer); }
    // Writes what changed and returns once it is on disk (or failed).
    void flush();
    // Hands what changed to the writer thread and returns at once. `done`
    // runs on this thread after every write handed over so far finished; it
    // gets the chats whose content is not on disk: a write failed, or the
    // file could not be read first.
    using Stored = std::function<void(const QSet<int> &unsaved)>;
    void flushAsync(Stored done = {});

    bool hasLocalHistory() const;
    static bool hasChatFiles(const QString &folder);
    static QList<int> chatPeers(const QString &folder) { return HistoryFile::chatPeers(folder); }

    // HistoryFile's read and write, under the names its callers know.
    static QByteArray readFile(const QString &path, const QByteArray &key, bool *legacy,
                               ReadStatus *status = nullptr)
    {
        return HistoryFile::read(path, key, legacy, status);
    }
    static bool writeFile(const QString &path, const QByteArray &json, const QByteArray &key,
                          FileWriteError *error = nullptr)
    {
        return HistoryFile::write(path, json, key, error);
    }

    // Time source in ms since the epoch; tests inject their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void appended(int peer, int index);
    void changed(int peer, int index);
    // The entry at `from` is now at `to` (placeByTime).
    void moved(int peer, int from, int to);
    void cleared();
    void unreadChanged();
    // A chat file was created or the last one removed.
    void chatFilesChanged();

private:
    struct WriteRound;

    struct Chat {
        QList<ChatEntry> entries;
        // The file exists but has not been read yet: entries holds only what
        // came since, and the file must not be overwritten.
        bool unread = false;
    };

    QString chatPath(int peer) const;
    QString indexPath() const;
    Chat &loadChat(int peer);
    void readChatFile(int peer, Chat &chat);
    void readIndex(bool announce);
    void queueWrites(Stored done);
    void finishRound(const WriteRound &round);
    bool makeRoom(int peer, QList<ChatEntry> &list, bool forNotice);
    void touch(int peer);
    void touchIndex();
    // A chat just read holds more unread messages than counted: counted.
    void countStoredUnread(int peer, const QList<ChatEntry> &entries);
    void trimDeliveredMarks();
    qint64 now() const;

    QString m_folder;
    QByteArray m_key;
    // Node-based, so references handed out by chat() survive other inserts.
    std::map<int, Chat> m_chats;
    QHash<int, int> m_unread;
    QHash<int, qint64> m_prunedUpTo; // kept in the index file
    QList<HistoryJson::DeliveredMark> m_deliveredMarks; // kept in the index file
    QSet<int> m_dirtyChats;
    bool m_indexDirty = false;
    bool m_indexUnread = false; // index file exists but could not be read yet
    QTimer m_saveTimer;
    std::function<qint64()> m_clock;
    // Written in rounds, each finished on this thread in the order queued.
    OrderedWriter *m_writer = nullptr;
    // Chats whose last finished write failed.
    QSet<int> m_failedChats;
};
