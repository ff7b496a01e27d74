/*
 * Keeps byte counts in a ring of quarter-second slots, each tagged with its quarter. Add takes
 * over a slot whose tag is stale, and BytesPerSecond skips stale tags, so nothing needs clearing
 * while no bytes arrive. The meter has no lock of its own.
 */
#include "update/transfer_meter.h"

#include <algorithm>

namespace {

std::int64_t QuarterOf(TransferMeter::Clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch())
               .count() /
           250;
}

}  // namespace

void TransferMeter::Add(std::size_t bytes, Clock::time_point now) {
    const std::int64_t quarter = QuarterOf(now);
    if (first_quarter_ < 0) first_quarter_ = quarter;
    const std::size_t slot = static_cast<std::size_t>(quarter) % kSlots;
    // Quarters 13 and 25 share slot 1, so the older count must be dropped before the newer one
    // starts.
    if (quarters_[slot] != quarter) {
        quarters_[slot] = quarter;
        bytes_[slot] = 0;
    }
    bytes_[slot] += bytes;
}

double TransferMeter::BytesPerSecond(Clock::time_point now) const {
    if (first_quarter_ < 0) return 0;
    const std::int64_t current = QuarterOf(now);
    std::uint64_t total = 0;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        // At quarter 100 this accepts tags 89 to 100, exactly kSlots quarters.
        if (quarters_[slot] > current - static_cast<std::int64_t>(kSlots)) total += bytes_[slot];
    }
    // A young transfer is measured over the time it has run, not over the whole window;
    // the current quarter counts as begun.
    const std::int64_t quarters = std::clamp<std::int64_t>(current - first_quarter_ + 1, 1,
                                                           static_cast<std::int64_t>(kSlots));
    return static_cast<double>(total) / (static_cast<double>(quarters) * 0.25);
}
