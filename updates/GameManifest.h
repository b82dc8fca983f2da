#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

// One entry of a game manifest's "files".
struct GameManifestFile {
    QString path;
    QString hash;
    qint64 size = 0;
};

// Reads a manifest's "files" in order. The first bad entry refuses the whole
// list: a path that is not a safe relative path or that names the install
// marker (in any letter case), a digest that is not 64 hex digits, or a
// negative size (a number or a numeric string; missing counts as 0).
// Returns false and the bad entry's path in badPath then.
bool readManifestFiles(const QJsonArray &files, QList<GameManifestFile> *out, QString *badPath);
