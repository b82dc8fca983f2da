#include "messenger/MessengerHistory.h"

#include "core/Log.h"
#include "core/MessengerConstants.h"
#include "core/StoredCredentials.h"
#include "messenger/MessengerCrypto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <sodium.h>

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

int toInt(const QJsonValue &v)
{
    const double d = v.toDouble();
    return d == double(qint64(d)) ? int(d) : 0;
}

} // namespace

MessengerHistory::MessengerHistory(QObject *parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &MessengerHistory::flush);
}

MessengerHistory::~MessengerHistory()
{
    flush();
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
    m_dirtyChats.clear();
    m_indexDirty = false;
    m_indexUnread = false;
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
            for (const QJsonValue &v : list)
                loaded.append(ChatEntry::fromJson(v.toObject()));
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

int MessengerHistory::append(int peer, const ChatEntry &entry)
{
    QList<ChatEntry> &list = chat(peer);
    if (list.size() >= kMaxEntries) {
        list.erase(list.begin(), list.begin() + (list.size() - (kMaxEntries - 1)));
        touch(peer);
        Q_EMIT cleared();
    }
    list.append(entry);
    touch(peer);
    const int index = int(list.size()) - 1;
    Q_EMIT appended(peer, index);
    return index;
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

bool MessengerHistory::contains(int peer, const QString &messageId)
{
    const QList<ChatEntry> &list = chat(peer);
    return std::any_of(list.begin(), list.end(),
                       [&](const ChatEntry &e) { return e.id == messageId; });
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
        chat.entries.removeIf([&](const ChatEntry &e) {
            if (e.kind != QLatin1String("text") || e.mine)
                return t - e.at > maxAgeMs;
            return e.read > 0 && t - e.read > maxAgeMs;
        });
        const int removed = int(before - chat.entries.size());
        if (removed == 0)
            continue;
        total += removed;
        if (!chat.entries.isEmpty()) {
            touch(peer);
        } else {
            m_chats.erase(peer);
            m_dirtyChats.remove(peer);
            QFile::remove(dir.filePath(name));
            filesGone = true;
        }
    }
    if (total > 0) {
        flush();
        Q_EMIT cleared();
    }
    if (filesGone)
        Q_EMIT chatFilesChanged();
    return total;
}

void MessengerHistory::flush()
{
    m_saveTimer.stop();
    if (!isOpen())
        return;
    const QSet<int> dirty = std::exchange(m_dirtyChats, {});
    for (int peer : dirty)
        saveChat(peer);
    if (m_indexDirty)
        saveIndex();
}

void MessengerHistory::saveChat(int peer)
{
    const auto it = m_chats.find(peer);
    if (it == m_chats.end())
        return;
    Chat &chat = it->second;
    if (chat.unread) {
        readChatFile(peer, chat);
        if (chat.unread) {
            m_dirtyChats.insert(peer); // written once the file could be read
            return;
        }
        m_dirtyChats.remove(peer);
    }
    QJsonArray list;
    for (const ChatEntry &e : std::as_const(chat.entries))
        list.append(e.toJson());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("peer"), peer);
    o.insert(QLatin1String("entries"), list);
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QString path = chatPath(peer);
    const bool existed = QFile::exists(path);
    const bool ok = writeFile(path, json, m_key);
    wipe(json);
    if (!ok) {
        logError(QStringLiteral("Messenger: could not save the chat history"));
        m_dirtyChats.insert(peer); // tried again at the next flush
        return;
    }
    if (!existed)
        Q_EMIT chatFilesChanged();
}

void MessengerHistory::saveIndex()
{
    if (m_indexUnread) {
        readIndex(true);
        if (m_indexUnread)
            return; // the stored counts are not lost by writing over them
    }
    m_indexDirty = false;
    QJsonObject counts;
    for (auto it = m_unread.cbegin(); it != m_unread.cend(); ++it)
        counts.insert(QString::number(it.key()), it.value());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("unread"), counts);
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const bool ok = writeFile(indexPath(), json, m_key);
    wipe(json);
    if (!ok) {
        logError(QStringLiteral("Messenger: could not save the unread index"));
        m_indexDirty = true;
    }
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
        QFile::remove(path);
        st = ReadStatus::Deleted;
        return {};
    }
    QByteArray result;
    if (plain.startsWith(historyMagic)) {
        if (!MessengerCrypto::openHistory(key, plain.mid(historyMagic.size()), &result)) {
            wipe(plain);
            QFile::remove(path);
            st = ReadStatus::Deleted;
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

bool MessengerHistory::writeFile(const QString &path, const QByteArray &json, const QByteArray &key)
{
    const QByteArray sealed = MessengerCrypto::sealHistory(key, json);
    if (sealed.isEmpty())
        return false;
    QByteArray blob = historyMagic + sealed;
    const QByteArray protectedBytes = protectForPurpose(blob, messengerChatPurpose);
    wipe(blob);
    if (protectedBytes.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(protectedBytes) != protectedBytes.size() || !file.commit()) {
        file.cancelWriting();
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString MessengerHistory::setAside(const QString &path)
{
    const QString target = path + QStringLiteral(".unreadable-") +
                           QString::number(QDateTime::currentMSecsSinceEpoch());
    return QFile::rename(path, target) ? target : QString();
}
