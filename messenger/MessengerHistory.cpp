#include "messenger/MessengerHistory.h"

#include "core/Log.h"
#include "messenger/MessengerConstants.h"
#include "core/StoredCredentials.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/OrderedWriter.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sodium.h>

#include <cerrno>
#include <limits>

namespace {

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        bytes.detach();
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

QJsonObject parseObject(const QByteArray &bytes, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// A whole number in the range of int, else 0.
int toInt(const QJsonValue &v)
{
    const std::optional<qint64> n = jsonCount(v);
    return n && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
}

} // namespace

MessengerHistory::MessengerHistory(QObject *parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { flushAsync(); });
    m_writer = new OrderedWriter(this);
}

MessengerHistory::~MessengerHistory()
{
    flush();
    delete m_writer;
    m_writer = nullptr;
    wipe(m_key);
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

void MessengerHistory::open(const QString &folder, const QByteArray &key)
{
    if (isOpen() && folder == m_folder && key == m_key)
        return;
    if (isOpen()) {
        close();
    } else {
        // What a closed history kept in memory is never written.
        m_chats.clear();
        m_unread.clear();
        m_prunedUpTo.clear();
        m_dirtyChats.clear();
        m_indexDirty = false;
    }
    if (key.size() != kKeySize || folder.isEmpty())
        return;
    m_folder = folder;
    m_key = QByteArray(key.constData(), key.size());
    readIndex(false);
    Q_EMIT cleared();
    Q_EMIT unreadChanged();
}

void MessengerHistory::close()
{
    flush();
    m_folder.clear();
    wipe(m_key);
    m_chats.clear();
    m_unread.clear();
    m_prunedUpTo.clear();
    m_dirtyChats.clear();
    m_indexDirty = false;
    m_indexUnread = false;
    m_failedChats.clear();
    Q_EMIT cleared();
    Q_EMIT unreadChanged();
}

void MessengerHistory::readIndex(bool announce)
{
    bool legacy = false;
    ReadStatus status = ReadStatus::Ok;
    QByteArray bytes = readFile(indexPath(), m_key, &legacy, &status);
    m_indexUnread = status == ReadStatus::Later;
    if (status != ReadStatus::Ok) {
        wipe(bytes);
        return;
    }
    bool ok = false;
    const QJsonObject index = parseObject(bytes, &ok);
    wipe(bytes);
    if (!ok) {
        const QString moved = setAside(indexPath());
        logWarning(QStringLiteral("Messenger: unread index could not be parsed, set aside as ") +
                   moved);
        m_indexDirty = true;
        return;
    }
    // Counts that came while the file could not be read add to the stored
    // ones.
    bool changedCounts = false;
    const QJsonObject counts = index.value(QLatin1String("unread")).toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const int count = toInt(it.value());
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        if (count > 0 && isNumber) {
            m_unread[peer] += count;
            changedCounts = true;
        }
    }
    const QJsonObject marks = index.value(QLatin1String("pruned")).toObject();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        const std::optional<qint64> mark = jsonCount(it.value());
        if (isNumber && mark)
            m_prunedUpTo.insert(peer, std::max(m_prunedUpTo.value(peer), *mark));
    }
    if (legacy)
        m_indexDirty = true;
    // At open the caller announces the counts itself.
    if (changedCounts && announce)
        Q_EMIT unreadChanged();
}

QList<ChatEntry> &MessengerHistory::chat(int peer)
{
    return loadChat(peer).entries;
}

const QList<ChatEntry> *MessengerHistory::cached(int peer) const
{
    const auto it = m_chats.find(peer);
    return it == m_chats.end() ? nullptr : &it->second.entries;
}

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

void MessengerHistory::readChatFile(int peer, Chat &chat)
{
    const QString path = chatPath(peer);
    bool legacy = false;
    ReadStatus status = ReadStatus::Ok;
    QByteArray bytes = readFile(path, m_key, &legacy, &status);
    if (status == ReadStatus::Later) {
        wipe(bytes);
        chat.unread = true;
        return;
    }
    QList<ChatEntry> loaded;
    if (status == ReadStatus::Ok) {
        bool ok = false;
        const QJsonObject o = parseObject(bytes, &ok);
        if (ok && toInt(o.value(QLatin1String("v"))) == 1 &&
            toInt(o.value(QLatin1String("peer"))) == peer) {
            const QJsonArray list = o.value(QLatin1String("entries")).toArray();
            loaded.reserve(list.size());
            int refused = 0;
            for (const QJsonValue &v : list) {
                bool inRange = true;
                ChatEntry e = ChatEntry::fromJson(v.toObject(), &inRange);
                if (inRange)
                    loaded.append(std::move(e));
                else
                    ++refused;
            }
            if (refused > 0)
                logWarning(QStringLiteral("Messenger: %1 chat history entries with an invalid "
                                          "time left out")
                               .arg(refused));
            if (legacy) {
                const qint64 t = now();
                for (ChatEntry &e : loaded) {
                    if (!e.mine && e.read == 0)
                        e.read = t;
                }
                touch(peer);
            }
        } else {
            const QString moved = setAside(path);
            logWarning(QStringLiteral("Messenger: a chat history file could not be parsed, "
                                      "set aside as ") +
                       moved);
        }
    }
    wipe(bytes);

    const bool wasUnread = chat.unread;
    chat.unread = false;
    if (wasUnread) {
        // Rows shown so far change; readers may be inside a reset right now.
        QMetaObject::invokeMethod(this, &MessengerHistory::cleared, Qt::QueuedConnection);
    }
    if (!wasUnread || chat.entries.isEmpty()) {
        chat.entries = loaded;
        return;
    }
    // Entries that came while the file could not be read follow the stored
    // ones.
    QSet<QString> known;
    for (const ChatEntry &e : std::as_const(loaded))
        known.insert(e.id);
    for (const ChatEntry &e : std::as_const(chat.entries)) {
        if (!known.contains(e.id))
            loaded.append(e);
    }
    if (loaded.size() > kMaxEntries)
        loaded.erase(loaded.begin(), loaded.begin() + (loaded.size() - kMaxEntries));
    chat.entries = loaded;
    touch(peer);
}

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

bool MessengerHistory::makeRoom(int peer, QList<ChatEntry> &list, bool forNotice)
{
    if (list.size() < kMaxEntries)
        return true;
    qsizetype excess = list.size() - (kMaxEntries - 1);
    // Old notices go first.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (excess > 0 && list.at(i).kind == QLatin1String("notice")) {
            --excess;
            continue;
        }
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    const bool removedNotices = kept < list.size();
    list.resize(kept);
    if (excess > 0 && !forNotice)
        list.erase(list.begin(), list.begin() + excess);
    if (removedNotices || (excess > 0 && !forNotice)) {
        touch(peer);
        Q_EMIT cleared();
    }
    return excess == 0 || !forNotice;
}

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

namespace {

// The order of a chat's messages: by time, then by id, which both sides
// know. A notice stays where it was added: it tells about the items of the
// inbox in the order they came, and its time is this computer's.
bool comesBefore(const ChatEntry &a, const ChatEntry &b)
{
    return a.at < b.at || (a.at == b.at && a.id < b.id);
}

bool isMessage(const ChatEntry &e)
{
    return e.kind == QLatin1String("text");
}

} // namespace

int MessengerHistory::insertByTime(int peer, const ChatEntry &entry)
{
    QList<ChatEntry> &list = chat(peer);
    makeRoom(peer, list, false);
    qsizetype index = list.size();
    while (index > 0 && isMessage(list.at(index - 1)) && comesBefore(entry, list.at(index - 1)))
        --index;
    list.insert(index, entry);
    touch(peer);
    Q_EMIT appended(peer, int(index));
    return int(index);
}

void MessengerHistory::placeByTime(int peer, const QString &messageId)
{
    QList<ChatEntry> &list = chat(peer);
    qsizetype from = list.size() - 1;
    while (from >= 0 && list.at(from).id != messageId)
        --from;
    if (from < 0)
        return;
    const ChatEntry &entry = list.at(from);
    qsizetype to = from;
    while (to > 0 && isMessage(list.at(to - 1)) && comesBefore(entry, list.at(to - 1)))
        --to;
    if (to == from) {
        // Own messages still on their way keep the order they were written
        // in; their own times settle them.
        const auto passes = [&entry](const ChatEntry &next) {
            return isMessage(next) && !(next.mine && next.state == QLatin1String("sending")) &&
                   comesBefore(next, entry);
        };
        while (to + 1 < list.size() && passes(list.at(to + 1)))
            ++to;
    }
    if (to == from)
        return;
    list.move(from, to);
    touch(peer);
    Q_EMIT moved(peer, int(from), int(to));
}

int MessengerHistory::appendNotice(int peer, const ChatEntry &notice)
{
    QList<ChatEntry> &list = chat(peer);
    // A flood of notices (replayed, damaged or foreign items) never grows a
    // chat by more than one entry per kind between two messages.
    for (qsizetype i = list.size() - 1; i >= 0 && list.at(i).kind == QLatin1String("notice"); --i) {
        ChatEntry &e = list[i];
        if (e.notice != notice.notice || e.arg != notice.arg)
            continue;
        if (i == list.size() - 1) {
            e.at = std::max(e.at, notice.at);
            touch(peer);
            Q_EMIT changed(peer, int(i));
            return int(i);
        }
        list.removeAt(i);
        touch(peer);
        Q_EMIT cleared();
        break;
    }
    return append(peer, notice);
}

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
    if (m_unread.remove(peer) > 0) {
        touchIndex();
        Q_EMIT unreadChanged();
    }
}

void MessengerHistory::incrementUnread(int peer)
{
    if (!isOpen())
        return;
    m_unread[peer] += 1;
    touchIndex();
    Q_EMIT unreadChanged();
}

int MessengerHistory::prune(qint64 maxAgeMs)
{
    if (!isOpen() || maxAgeMs < 1)
        return 0;
    const qint64 t = now();
    int total = 0;
    bool filesGone = false;
    const QDir dir(m_folder + QStringLiteral("/chats"));
    const QStringList files = dir.entryList({QStringLiteral("*.bin")}, QDir::Files);
    for (const QString &name : files) {
        bool isNumber = false;
        const int peer = QFileInfo(name).completeBaseName().toInt(&isNumber);
        if (!isNumber || peer <= 0)
            continue;
        Chat &chat = loadChat(peer);
        if (chat.unread)
            continue; // cannot be read now; pruned once it can
        const qsizetype before = chat.entries.size();
        qint64 mark = m_prunedUpTo.value(peer);
        chat.entries.removeIf([&](const ChatEntry &e) {
            const bool old = e.kind != QLatin1String("text") || e.mine
                                 ? t - e.at > maxAgeMs
                                 : e.read > 0 && t - e.read > maxAgeMs;
            if (old && e.kind == QLatin1String("text"))
                mark = std::max(mark, e.ts > 0 ? e.ts : e.at);
            return old;
        });
        if (mark != m_prunedUpTo.value(peer)) {
            m_prunedUpTo.insert(peer, mark);
            m_indexDirty = true;
        }
        const int removed = int(before - chat.entries.size());
        if (removed == 0)
            continue;
        total += removed;
        if (!chat.entries.isEmpty()) {
            touch(peer);
        } else {
            m_chats.erase(peer);
            m_dirtyChats.remove(peer);
            m_failedChats.remove(peer);
            // A write of this chat still under way would bring the file back.
            m_writer->waitWritten();
            QFile::remove(dir.filePath(name));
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
        QList<ChatEntry> entries; // a shared copy: later changes detach
        bool ok = false;
        bool created = false;
        FileWriteError error;
    };
    QByteArray key;
    QList<ChatWrite> chats;
    bool writeIndex = false;
    QString indexPath;
    QHash<int, int> unread;
    QHash<int, qint64> prunedUpTo;
    bool indexOk = false;
    FileWriteError indexError;
    QSet<int> notWritten;
    Stored done;
};

namespace {

QByteArray chatJson(int peer, const QList<ChatEntry> &entries)
{
    QJsonArray list;
    for (const ChatEntry &e : entries)
        list.append(e.toJson());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("peer"), peer);
    o.insert(QLatin1String("entries"), list);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray indexJson(const QHash<int, int> &unread, const QHash<int, qint64> &prunedUpTo)
{
    QJsonObject counts;
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        counts.insert(QString::number(it.key()), it.value());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("unread"), counts);
    // An addition that readers of the first format pass over.
    if (!prunedUpTo.isEmpty()) {
        QJsonObject marks;
        for (auto it = prunedUpTo.cbegin(); it != prunedUpTo.cend(); ++it)
            marks.insert(QString::number(it.key()), double(it.value()));
        o.insert(QLatin1String("pruned"), marks);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

void MessengerHistory::flush()
{
    queueWrites({});
    m_writer->finish();
}

void MessengerHistory::flushAsync(Stored done)
{
    queueWrites(std::move(done));
}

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
    const QSet<int> dirty = std::exchange(m_dirtyChats, {});
    for (int peer : dirty) {
        const auto it = m_chats.find(peer);
        if (it == m_chats.end())
            continue;
        Chat &chat = it->second;
        if (chat.unread) {
            readChatFile(peer, chat);
            if (chat.unread) {
                // Written once the file could be read.
                m_dirtyChats.insert(peer);
                round->notWritten.insert(peer);
                continue;
            }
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
            round->unread = m_unread;
            round->prunedUpTo = m_prunedUpTo;
        }
    }
    if (round->chats.isEmpty() && !round->writeIndex) {
        // Nothing to write: the answer comes after the writes in flight.
        m_writer->after([this, round] { finishRound(*round); });
        return;
    }
    round->key = QByteArray(m_key.constData(), m_key.size());
    m_writer->queue(
        [round] {
            for (WriteRound::ChatWrite &c : round->chats) {
                QByteArray json = chatJson(c.peer, c.entries);
                c.created = !QFile::exists(c.path);
                c.ok = writeFile(c.path, json, round->key, &c.error);
                wipe(json);
                c.entries.clear();
            }
            if (round->writeIndex) {
                QByteArray json = indexJson(round->unread, round->prunedUpTo);
                round->indexOk = writeFile(round->indexPath, json, round->key, &round->indexError);
                wipe(json);
            }
            wipe(round->key);
        },
        [this, round] { finishRound(*round); });
}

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
    if (round.done)
        round.done(round.notWritten | m_failedChats);
}

bool MessengerHistory::hasLocalHistory() const
{
    return isOpen() && hasChatFiles(m_folder);
}

bool MessengerHistory::hasChatFiles(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QStringList files =
        QDir(folder + QStringLiteral("/chats")).entryList({QStringLiteral("*.bin")}, QDir::Files);
    return files.size() > files.count(QStringLiteral("index.bin"));
}

QByteArray MessengerHistory::readFile(const QString &path, const QByteArray &key, bool *legacy,
                                      ReadStatus *status)
{
    ReadStatus dummy = ReadStatus::Ok;
    ReadStatus &st = status ? *status : dummy;
    if (legacy)
        *legacy = false;
    QFile file(path);
    if (!file.exists()) {
        st = ReadStatus::Missing;
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        st = ReadStatus::Later;
        return {};
    }
    QByteArray blob = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        st = ReadStatus::Later;
        return {};
    }
    DataProtection::UnprotectResult outcome = DataProtection::UnprotectResult::DoesNotOpen;
    QByteArray plain = unprotectForPurpose(blob, messengerChatPurpose, &outcome);
    if (outcome != DataProtection::UnprotectResult::Opened) {
        // An unreadable secret may be readable later; the file is kept.
        if (outcome == DataProtection::UnprotectResult::SecretUnavailable) {
            st = ReadStatus::Later;
            return {};
        }
        logWarning(QStringLiteral("Messenger: a chat history file does not open on this "
                                  "account and computer, set aside as ") +
                   setAside(path));
        st = ReadStatus::SetAside;
        return {};
    }
    QByteArray result;
    if (plain.startsWith(historyMagic)) {
        if (!MessengerCrypto::openHistory(key, plain.mid(historyMagic.size()), &result)) {
            wipe(plain);
            logWarning(QStringLiteral("Messenger: a chat history file does not open with this "
                                      "history key, set aside as ") +
                       setAside(path));
            st = ReadStatus::SetAside;
            return {};
        }
        st = ReadStatus::Ok;
    } else if (plain.startsWith('{')) {
        if (legacy)
            *legacy = true;
        result = QByteArray(plain.constData(), plain.size());
        st = ReadStatus::Ok;
    } else {
        // It opened, so it is ours, but nothing this version can read.
        wipe(plain);
        const QString moved = setAside(path);
        logWarning(QStringLiteral("Messenger: unknown history file content, set aside as ") +
                   moved);
        st = ReadStatus::SetAside;
        return {};
    }
    wipe(plain);
    return result;
}

bool MessengerHistory::writeFile(const QString &path, const QByteArray &json, const QByteArray &key,
                                 FileWriteError *error)
{
    const QByteArray sealed = MessengerCrypto::sealHistory(key, json);
    if (sealed.isEmpty())
        return false;
    QByteArray blob = historyMagic + sealed;
    const QByteArray protectedBytes = protectForPurpose(blob, messengerChatPurpose);
    wipe(blob);
    if (protectedBytes.isEmpty())
        return false;
    if (!MessengerCrypto::makePrivateFolder(QFileInfo(path).absolutePath())) {
        if (error)
            *error = {EACCES, qt_error_string(EACCES)};
        return false;
    }
    AtomicWriteOptions options;
    options.ownerOnly = true;
    options.beforeReplace = [path] { CommitHook::reach(path, false); };
    if (!writeFileAtomically(path, protectedBytes, error, options))
        return false;
    CommitHook::reach(path, true);
    return true;
}

QString MessengerHistory::setAside(const QString &path)
{
    const QString target = path + QStringLiteral(".unreadable-") +
                           QString::number(QDateTime::currentMSecsSinceEpoch());
    return QFile::rename(path, target) ? target : QString();
}
