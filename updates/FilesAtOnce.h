#pragma once

#include "updates/DiskClaim.h"

#include <QList>
#include <QtGlobal>

#include <optional>

// How many of a download's files are in flight at once (arriving in the
// download folder, checked, moved into place), so that each disk holds
// what lands on it beside its reserve: the game's disk the files placed
// (DiskClaim::growthAtPeak), the download folder's, where it is another
// disk, the parts of the files in flight. Where the room is tight, fewer
// files go at once: one at a time needs no more than the largest of them.
struct FilesAtOnce {
    // 0: not even one file at a time fits.
    int count = 0;
    // What the game's disk holds more at the peak, count files at a time
    // (one at a time where none fits).
    qint64 growth = 0;
    // What the download folder's disk holds of the files in flight, where
    // it is another disk (on the game's, they are part of growth).
    qint64 parts = 0;
    // None fits, and the download folder's disk is the one short (the
    // game's disk holds them).
    bool partsShort = false;
};

// What the download folder holds at the most while files arrive atOnce at
// a time: the atOnce largest of them.
qint64 partsAtPeak(const QList<DiskClaim::Replacement> &files, int atOnce);

// The most files at once, up to most (at least one), whose growth fits in
// gameSpare and, where the files arrive on another disk (partsSpare given),
// whose parts fit in partsSpare.
FilesAtOnce filesAtOnce(const QList<DiskClaim::Replacement> &files, int most, qint64 gameSpare,
                        std::optional<qint64> partsSpare);
