#include "updates/FilesAtOnce.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {
// Counted without a wrap, however large the files are said to be.
constexpr qint64 kMostBytes = qint64(1) << 62;
} // namespace

qint64 partsAtPeak(const QList<DiskClaim::Replacement> &files, int atOnce)
{
    std::vector<qint64> sizes;
    sizes.reserve(size_t(files.size()));
    for (const DiskClaim::Replacement &file : files)
        sizes.push_back(std::clamp<qint64>(file.size, 0, kMostBytes));
    const size_t inFlight = std::min(sizes.size(), size_t(std::max(atOnce, 1)));
    std::partial_sort(sizes.begin(), sizes.begin() + std::ptrdiff_t(inFlight), sizes.end(),
                      std::greater<qint64>());
    qint64 sum = 0;
    for (size_t i = 0; i < inFlight; ++i)
        sum = std::min(kMostBytes, sum + sizes[i]);
    return sum;
}

FilesAtOnce filesAtOnce(const QList<DiskClaim::Replacement> &files, int most, qint64 gameSpare,
                        std::optional<qint64> partsSpare)
{
    FilesAtOnce plan;
    // Both grow with every file more at once: the most that fits is found
    // from the most down.
    for (int count = std::max(most, 1); count >= 1; --count) {
        plan.growth = DiskClaim::growthAtPeak(files, count);
        plan.parts = partsSpare ? partsAtPeak(files, count) : 0;
        const bool gameHolds = plan.growth <= gameSpare;
        if (gameHolds && (!partsSpare || plan.parts <= *partsSpare)) {
            plan.count = count;
            plan.partsShort = false;
            return plan;
        }
        plan.partsShort = gameHolds;
    }
    return plan;
}
