/*
 * Reads and writes chat history files and finds them in a folder. write() seals the JSON with the
 * history key, puts historyMagic in front and protects the whole for the account; read() undoes
 * these layers in reverse. What cannot be read for now stays in place with the status Later, while
 * content that does not open is renamed by setAside(), so that it is no longer taken for a chat
 * file.
 */
#include "messenger/HistoryFile.h"

#include "core/Log.h"
#include "core/StoredCredentials.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerConstants.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/SecretBuffer.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace HistoryFile {

QByteArray read(const QString &path, const QByteArray &key, bool *legacy, ReadStatus *status)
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
    // readAll() returns what it got even after an error, so a cut-off file would otherwise pass
    // for damaged and be set aside. Asked before close(), which can reset the error.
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
        // The rename happens while the message is built; without this statement the file would
        // stay where it is.
        logWarning(QStringLiteral("Messenger: a chat history file does not open on this "
                                  "account and computer, set aside as ") +
                   setAside(path));
        st = ReadStatus::SetAside;
        return {};
    }
    QByteArray result;
    // `sealed` points into `plain`, which must be neither wiped nor changed until openHistory()
    // has returned.
    if (plain.startsWith(historyMagic)) {
        // The sealed part in place, not copied.
        const QByteArray sealed = QByteArray::fromRawData(plain.constData() + historyMagic.size(),
                                                          plain.size() - historyMagic.size());
        if (!MessengerCrypto::openHistory(key, sealed, &result)) {
            wipeBytes(plain);
            logWarning(QStringLiteral("Messenger: a chat history file does not open with this "
                                      "history key, set aside as ") +
                       setAside(path));
            st = ReadStatus::SetAside;
            return {};
        }
        st = ReadStatus::Ok;
    } else if (plain.startsWith('{')) {
        // Plain JSON without the magic is accepted without using the history key; the flag lets
        // the caller tell it apart.
        if (legacy)
            *legacy = true;
        // A deep copy, since a plain assignment would share the buffer that is wiped below.
        result = QByteArray(plain.constData(), plain.size());
        st = ReadStatus::Ok;
    } else {
        // It opened, so it is ours, but nothing this version can read.
        wipeBytes(plain);
        const QString moved = setAside(path);
        logWarning(QStringLiteral("Messenger: unknown history file content, set aside as ") +
                   moved);
        st = ReadStatus::SetAside;
        return {};
    }
    wipeBytes(plain);
    return result;
}

bool write(const QString &path, const QByteArray &json, const QByteArray &key,
           FileWriteError *error)
{
    // When sealing or protecting fails, the result is false and `error` stays untouched.
    const QByteArray sealed = MessengerCrypto::sealHistory(key, json);
    if (sealed.isEmpty())
        return false;
    QByteArray blob = historyMagic + sealed;
    const QByteArray protectedBytes = protectForPurpose(blob, messengerChatPurpose);
    // Wiped before the check, so that both outcomes leave no copy here.
    wipeBytes(blob);
    if (protectedBytes.isEmpty())
        return false;
    if (!MessengerCrypto::makePrivateFolder(QFileInfo(path).absolutePath())) {
        if (error)
            *error = {EACCES, qt_error_string(EACCES)};
        return false;
    }
    AtomicWriteOptions options;
    options.ownerOnly = true;
    // The hook is reached twice per successful write: with false just before the new file replaces
    // the old, with true once it has.
    options.beforeReplace = [path] { CommitHook::reach(path, false); };
    if (!writeFileAtomically(path, protectedBytes, error, options))
        return false;
    CommitHook::reach(path, true);
    return true;
}

QString setAside(const QString &path)
{
    // "7.bin" becomes "7.bin.unreadable-" and the time in milliseconds, which the "*.bin" filters
    // below no longer match.
    const QString target = path + QStringLiteral(".unreadable-") +
                           QString::number(QDateTime::currentMSecsSinceEpoch());
    return QFile::rename(path, target) ? target : QString();
}

bool hasChatFiles(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QStringList files =
        QDir(folder + QStringLiteral("/chats")).entryList({QStringLiteral("*.bin")}, QDir::Files);
    // The index alone gives 1 > 1, so false; the index and one chat give 2 > 1.
    return files.size() > files.count(QStringLiteral("index.bin"));
}

QList<int> chatPeers(const QString &folder)
{
    QList<int> peers;
    if (folder.isEmpty())
        return peers;
    const QStringList files =
        QDir(folder + QStringLiteral("/chats")).entryList({QStringLiteral("*.bin")}, QDir::Files);
    for (const QString &name : files) {
        bool isNumber = false;
        // "42.bin" gives 42; "index.bin" is no number and "0.bin" is not above zero, so both are
        // passed over.
        const int peer = QFileInfo(name).completeBaseName().toInt(&isNumber);
        if (isNumber && peer > 0)
            peers.append(peer);
    }
    // The folder lists by name, which puts 10 before 9; this puts the peers in numeric order.
    std::sort(peers.begin(), peers.end());
    return peers;
}

} // namespace HistoryFile
