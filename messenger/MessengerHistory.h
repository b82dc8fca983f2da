#pragma once

#include "messenger/ChatEntry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

// The signed-in user's chat history on this computer: one chat per peer and
// an index of unread counts, each file sealed with the history key the
// server hands out and protected for this user. Chats load on first use and
// stay in memory; changes are written 300 ms after the last one.
//
// A file that cannot be read now (locked, or the protection secret
// unreadable) is never overwritten: new entries wait in memory and the file
// is read again at the next access. A file that opens but does not parse is
// set aside under another name. Only a file that definitely does not open
// any more (wrong account, computer or key, damaged) is deleted.
class MessengerHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 2000;
    static constexpr int kKeySize = 32;
    static constexpr int kSaveDelayMs = 300;

    // How reading one file went.
    enum class ReadStatus {
        Ok,       // plaintext returned
        Missing,  // no such file
        Later,    // exists but cannot be read now; left alone
        Deleted,  // does not open any more; deleted
        SetAside, // opens but is not a history file; renamed
    };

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
    int append(int peer, const ChatEntry &entry);
    bool update(int peer, const QString &messageId, const std::function<void(ChatEntry &)> &change);
    bool contains(int peer, const QString &messageId);
    void markRead(int peer);
    void incrementUnread(int peer);
    QHash<int, int> unreadCounts() const { return m_unread; }
    int prune(qint64 maxAgeMs);
    void flush();

    bool hasLocalHistory() const;
    static bool hasChatFiles(const QString &folder);

    static ChatEntry chatEntryFromJson(const QJsonObject &o) { return ChatEntry::fromJson(o); }
    static QJsonObject chatEntryToJson(const ChatEntry &e) { return e.toJson(); }

    static QByteArray readFile(const QString &path, const QByteArray &key, bool *legacy,
                               ReadStatus *status = nullptr);
    static bool writeFile(const QString &path, const QByteArray &json, const QByteArray &key);
    // Moves an unparsable file out of the way (its name no longer ends in
    // ".bin"); returns the new path or empty.
    static QString setAside(const QString &path);

    // Time source in ms since the epoch; tests inject their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void appended(int peer, int index);
    void changed(int peer, int index);
    void cleared();
    void unreadChanged();
    // A chat file was created or the last one removed.
    void chatFilesChanged();

private:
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
    void saveChat(int peer);
    void saveIndex();
    void touch(int peer);
    void touchIndex();
    qint64 now() const;

    QString m_folder;
    QByteArray m_key;
    // Node-based, so references handed out by chat() survive other inserts.
    std::map<int, Chat> m_chats;
    QHash<int, int> m_unread;
    QSet<int> m_dirtyChats;
    bool m_indexDirty = false;
    bool m_indexUnread = false; // index file exists but could not be read yet
    QTimer m_saveTimer;
    std::function<qint64()> m_clock;
};
