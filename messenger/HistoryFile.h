#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct FileWriteError;

// One file of the chat history on disk: the history magic and the JSON
// sealed with the history key, the whole protected for this user on this
// computer, written atomically with the owner's rights only.
//
// A file that cannot be read now (locked, or the protection secret
// unreadable) is left alone. One that does not open (another account,
// computer or key, damaged) is set aside under another name and logged;
// nothing is ever deleted for not reading.
namespace HistoryFile {

// How reading one file went.
enum class ReadStatus {
    Ok,       // plaintext returned
    Missing,  // no such file
    Later,    // exists but cannot be read now; left alone
    SetAside, // does not open, or is not a history file; renamed
};

// The JSON; `legacy` (optional) tells a file of the first form, protected
// but not sealed, which is to be written again.
QByteArray read(const QString &path, const QByteArray &key, bool *legacy,
                ReadStatus *status = nullptr);
// Seals, protects and writes atomically; on failure the old file stays and
// error (optional) receives the reason.
bool write(const QString &path, const QByteArray &json, const QByteArray &key,
           FileWriteError *error = nullptr);
// Moves a file that does not open or parse out of the way (its name no
// longer ends in ".bin"); returns the new path or empty.
QString setAside(const QString &path);

// Whether the history folder holds a chat file (the index alone is none).
bool hasChatFiles(const QString &folder);
// The peers whose chat files the history folder holds, in ascending order.
QList<int> chatPeers(const QString &folder);

} // namespace HistoryFile
