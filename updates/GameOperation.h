#pragma once

#include "updates/GameManifest.h"

#include <QList>
#include <QObject>
#include <QString>

class DownloadManager;

// What a game check found to fetch: the manifest's version, where the files
// live and the files that differ from the install folder.
struct PendingGameUpdate {
    QString version;
    QString baseUrl;
    QList<GameManifestFile> files; // only the changed ones, in manifest order
    qint64 totalSize = 0;
    bool isDelta = false;
};

// One game's work in the game updater, from the check to the install marker:
// the stage it is in, the update it found, the file queue, the current
// transfer and the pause. Everything that runs for the game (the transfer,
// digest watchers) is a child, so ending the operation drops every late
// result with it.
class GameOperation : public QObject {
    Q_OBJECT

public:
    enum class Stage {
        Checking,    // manifest request or comparing the folder with it
        Offered,     // updateAvailable was sent; no download asked for yet
        Downloading, // files queued, one transferred or checked, or held
        Stopped,     // a download chain was cancelled or failed; the update stays
        Downloaded,  // every file is in place; the marker is not written yet
        Installing,  // the marker is being written
    };

    GameOperation(int gameId, QObject *parent)
        : QObject(parent)
        , gameId(gameId)
    {
    }

    const int gameId;
    Stage stage = Stage::Checking;
    PendingGameUpdate update;

    // The running download chain; a chain number tells a late result of a
    // cancelled chain from the current one.
    quint64 chain = 0;
    QList<GameManifestFile> queue;
    qint64 finishedBytes = 0;
    DownloadManager *transfer = nullptr;
    // A pause that came with no transfer to stop (during the check, or
    // while a finished file is checked and moved): the next file waits.
    bool pauseRequested = false;
    // The chain waits for a resume before its next file.
    bool held = false;
};
