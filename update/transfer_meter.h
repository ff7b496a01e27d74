// How fast the bodies of the update's downloads arrive, over the last few seconds: what
// the console shows beside its bars.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

class TransferMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Counts `bytes` more as arrived at `now`.
    void Add(std::size_t bytes, Clock::time_point now = Clock::now());
    // Bytes per second over the window up to `now`; 0 before anything arrived.
    double BytesPerSecond(Clock::time_point now = Clock::now()) const;

private:
    static constexpr std::size_t kSlots = 12;  // a window of three seconds

    // The bytes of each quarter second of the window, by the quarter's number modulo
    // kSlots; `quarters_` says which quarter each slot holds now.
    std::array<std::uint64_t, kSlots> bytes_{};
    std::array<std::int64_t, kSlots> quarters_{};
    std::int64_t first_quarter_ = -1;  // when the first bytes arrived
};
