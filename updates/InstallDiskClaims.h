#pragma once

#include "updates/DiskClaim.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

// What a download of a game's files asks of the disks: the files to fetch
// with the sizes of those they replace, and where they land.
struct InstallClaimAsk {
    int gameId = 0;
    QString installDir;
    QString downloadFolder;
    QList<DiskClaim::Replacement> files;
    // All the files to fetch, for the log.
    qint64 totalSize = 0;
    // The most files in flight at once.
    int most = 1;
};

// What the disks granted.
struct InstallClaims {
    // The game's disk; null when not even one file at a time fits.
    std::shared_ptr<DiskClaim> claim;
    // The download folder's disk, where it is another.
    std::shared_ptr<DiskClaim> downloadClaim;
    bool coversDownloads = false;
    int filesAtOnce = 0;
    // Refused: which disk is short, what it holds and what it needed.
    bool downloadFolderShort = false;
    DiskClaim::Room room;
    qint64 needed = 0;
};

// Claims each disk for what the files make it hold more at the peak,
// beside the reserve and the claims of every download running now, with
// fewer files at once where a disk is tight. In one claims turn, held by
// the caller (DiskClaim::Turn), so the disks are judged as one decision;
// touches nothing but what it is given, on whichever thread holds the turn.
InstallClaims claimInstallDisks(const InstallClaimAsk &ask);
