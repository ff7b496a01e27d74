// Progress values in permille, computed the way the bars have always moved: single
// precision for the fraction, truncated toward zero, 0 while the total is unknown.
#pragma once

#include <cstdint>

// (done / total) in single precision, times 1000.0 in double precision, back to single
// precision, truncated. Used by the transfer and validation bars.
inline int PermilleOf(float done, float total) {
    if (total == 0.0f) return 0;
    const float fraction = done / total;
    return static_cast<int>(static_cast<float>(static_cast<double>(fraction) * 1000.0));
}

// done / total * 1000, all in single precision, truncated. Used by the file update. The
// byte counts are 64-bit: a release may hold files of 4 GiB and more.
inline int SinglePrecisionPermilleOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 1000.0f);
}
