/*
 * Walks the files in install order with two running totals, clusters taken by new files and
 * clusters given back by old ones, and keeps the highest net use seen along the way. Sums saturate
 * instead of wrapping, so absurd sizes end as a huge need and not a small one. The text functions
 * then word that need and the free space for the player.
 */
#include "update/space_need.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Sums that a hostile list's sizes could push past 64 bits stop at the largest value:
// such an update fits nowhere.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    // Compares against kMost - b, which cannot wrap; a + b could wrap and look small.
    return a > kMost - b ? kMost : a + b;
}

std::uint64_t RoundedDown(std::uint64_t bytes, std::uint64_t cluster) {
    // The cluster must not be 0 here; CertainSpaceNeed replaces 0 before it rounds anything.
    return bytes / cluster * cluster;
}

std::uint64_t RoundedUp(std::uint64_t bytes, std::uint64_t cluster) {
    const std::uint64_t down = RoundedDown(bytes, cluster);
    return down == bytes ? bytes : SaturatingSum(down, cluster);
}

}  // namespace

std::uint64_t SmallestArchiveBytes(std::uint64_t file_size) {
    constexpr std::uint64_t kDeflateMostRatio = 1032;
    constexpr std::uint64_t kHeaderBytes = 30 + 46 + 22;
    // The comparison adds one for a started block: 1033 bytes give 1 + 1 + 98 = 100, an empty file
    // 98.
    return file_size / kDeflateMostRatio + (file_size % kDeflateMostRatio != 0) + kHeaderBytes;
}

std::uint64_t CertainSpaceNeed(const std::vector<FileReplacement>& files, std::uint64_t cluster) {
    if (cluster == 0) cluster = kUnknownClusterBytes;
    std::uint64_t added = 0;  // by the files installed so far
    std::uint64_t freed = 0;  // by the old files they replaced
    std::uint64_t need = 0;
    for (const FileReplacement& file : files) {
        const std::uint64_t new_held = RoundedDown(file.new_size, cluster);
        const std::uint64_t archive = RoundedDown(SmallestArchiveBytes(file.new_size), cluster);
        const std::uint64_t during = SaturatingSum(SaturatingSum(added, archive), new_held);
        // The values are unsigned, so the test keeps the difference from wrapping when earlier
        // files freed more than this step holds.
        if (during > freed) need = std::max(need, during - freed);
        added = SaturatingSum(added, new_held);
        // Counted only after the peak was taken, because the old file still exists while its
        // successor is unpacked. With 4096-byte clusters, a 10000-byte file replacing 5000 held
        // bytes needs 8192, though the old file then frees 8192.
        freed = SaturatingSum(freed, RoundedUp(file.old_held, cluster));
    }
    return need;
}

std::string ByteSizeText(std::uint64_t bytes, Rounding rounding) {
    constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    std::size_t unit = 0;
    std::uint64_t scale = 1024;
    while (unit + 1 < std::size(kUnits) && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    const std::uint64_t whole = bytes / scale;
    const std::uint64_t rest = bytes % scale;
    const bool up = rounding == Rounding::kUp;
    if (whole >= 10) return std::to_string(whole + (up && rest != 0)) + " " + kUnits[unit];
    // rest * 10 stays below 10 * 2^60: no overflow.
    const std::uint64_t tenths = whole * 10 + rest * 10 / scale + (up && rest * 10 % scale != 0);
    // 3500 bytes are 3 units and 428 over, or 34 tenths with a remainder: "3.5 KiB" rounded up,
    // "3.4 KiB" rounded down.
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string NotEnoughSpaceText(std::uint64_t needed, std::uint64_t available) {
    return "Not enough free disk space for the update: " + ByteSizeText(needed, Rounding::kUp) +
           " needed, " + ByteSizeText(available, Rounding::kDown) + " free on the game's drive";
}
