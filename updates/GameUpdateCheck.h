#pragma once

#include "updates/GameFilesCheck.h"
#include "updates/GameManifest.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QThreadPool;

// What a game check found to fetch: the manifest's version, where the files
// live and the files that differ from the install folder.
struct PendingGameUpdate {
    QString version;
    QString baseUrl;
    QList<GameManifestFile> files; // only the changed ones, in manifest order
    qint64 totalSize = 0;
    bool isDelta = false;
    // Every file the manifest lists, in its order: the game's files.
    QStringList listed;
    // The changed files where something stands now, which the download
    // would replace.
    QStringList present;
};

// The check of one game's folder against its manifest: asks for the
// manifest, reads the answer and compares the folder with its file list on
// the pool (GameFilesCheck). Tells once what it found. Deleting it drops a
// late answer.
class GameUpdateCheck : public QObject {
    Q_OBJECT

public:
    struct Options {
        int gameId = 0;
        QString installDir;
        // Empty compares every file.
        QString currentVersion;
        QThreadPool *pool = nullptr;
    };

    GameUpdateCheck(const Options &options, QObject *parent);

    void start();

Q_SIGNALS:
    // The check failed; the message for the player.
    void failed(const QString &message);
    // The manifest names no newer version.
    void notNewer();
    // Every file of version is whole in the folder: nothing to fetch.
    // listed: every file of the manifest.
    void whole(const QString &version, const QStringList &listed);
    // Files differ; listed: the manifest's number of files.
    void found(const PendingGameUpdate &update, int listed);

private:
    void onManifest(bool ok, const QJsonObject &manifest);
    void onFilesHashed(const PendingGameUpdate &candidate, const GameFilesCheck::Result &result);

    Options m_options;
};
