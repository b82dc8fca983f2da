/*
 * Tries to claim the install disk, and the download disk where it is another one, for as many
 * files at once as asked. A refused claim leaves that disk's figures behind, and the next, smaller
 * plan is worked out from them. The result holds either the granted claims with a file count, or
 * no claim and the figures of the disk that fell short.
 */
#include "updates/InstallDiskClaims.h"

#include "core/Log.h"
#include "updates/FilesAtOnce.h"

#include <limits>
#include <optional>

InstallClaims claimInstallDisks(const InstallClaimAsk &ask)
{
    InstallClaims out;
    out.coversDownloads = DiskClaim::sameDisk(ask.downloadFolder, ask.installDir);
    // No value means the arriving files have no disk of their own to be measured against; the
    // maximum means they have one, not limited yet.
    const std::optional<qint64> unbounded =
        out.coversDownloads ? std::nullopt
                            : std::optional<qint64>(std::numeric_limits<qint64>::max());
    FilesAtOnce plan =
        filesAtOnce(ask.files, ask.most, std::numeric_limits<qint64>::max(), unbounded);
    DiskClaim::Room room;
    DiskClaim::Room arriving;
    // Where a disk cannot hold them all at once, fewer go: as many as what
    // it holds now allows. Each turn allows fewer, down to none.
    while (plan.count > 0) {
        std::shared_ptr<DiskClaim> claim = DiskClaim::make(ask.installDir, plan.growth, &room);
        // The second disk is asked only once the first has granted. If it refuses, the first
        // claim's pointer ends with this turn of the loop, so it is not carried into the next try.
        if (claim && !out.coversDownloads)
            out.downloadClaim = DiskClaim::make(ask.downloadFolder, plan.parts, &arriving);
        if (claim && (out.coversDownloads || out.downloadClaim)) {
            out.filesAtOnce = plan.count;
            if (plan.count < ask.most)
                logInfo(QStringLiteral("Game %1: %2 files at a time, as much as the disk holds "
                                       "beside its reserve (%3 bytes more on it)")
                            .arg(ask.gameId)
                            .arg(plan.count)
                            .arg(plan.growth));
            out.claim = std::move(claim);
            return out;
        }
        const std::optional<qint64> partsSpare =
            out.coversDownloads ? std::nullopt : std::optional<qint64>(arriving.spare());
        plan = filesAtOnce(ask.files, plan.count, room.spare(), partsSpare);
    }
    // No count was left to try, so `claim` stays null and `filesAtOnce` 0. `downloadFolderShort`
    // tells the caller which disk `room` and `needed` describe.
    if (plan.partsShort) {
        logWarning(QStringLiteral("Game %1: a file of %2 bytes does not fit in %3: %4 bytes "
                                  "free, %5 of them claimed by other downloads")
                       .arg(ask.gameId)
                       .arg(plan.parts)
                       .arg(arriving.folder)
                       .arg(arriving.free)
                       .arg(arriving.claimed));
        out.downloadFolderShort = true;
        out.room = arriving;
        out.needed = plan.parts;
        return out;
    }
    logWarning(QStringLiteral("Game %1: %2 bytes more on the disk (%3 to fetch) do not fit in "
                              "%4: %5 bytes free, %6 of them claimed by other downloads")
                   .arg(ask.gameId)
                   .arg(plan.growth)
                   .arg(ask.totalSize)
                   .arg(room.folder)
                   .arg(room.free)
                   .arg(room.claimed));
    out.room = room;
    out.needed = plan.growth;
    return out;
}
