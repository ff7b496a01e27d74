// Where a download's body goes: its file, the most it may hold, and the speed limit it
// shares with the other downloads of the run. The sequential download and the parallel
// ones store bodies the same way through these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "update/body_limits.h"
#include "update/transfer_meter.h"

// Holds reads back so that the average over every transfer sharing it stays at the rate
// from the first byte. The limit is kept here rather than by libcurl's own: on a fast
// link a whole body of a few MiB sits in the socket's buffers before libcurl first looks
// at its rate, and arrives at once. Holding the reads back keeps the average at the limit,
// and a full socket buffer makes the sender wait in turn.
class SpeedLimit {
public:
    explicit SpeedLimit(std::int64_t bytes_per_second) : rate_(bytes_per_second) {}
    // Counts `bytes` more and sleeps until they are due at the rate; 0 means no limit.
    void Take(std::size_t bytes);

private:
    std::int64_t rate_;
    std::int64_t taken_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct BodySink {
    std::FILE* file = nullptr;
    SpeedLimit* limit = nullptr;     // none: no limit
    TransferMeter* meter = nullptr;  // counts what arrives; none: not counted
    BodyLimit bound;                 // the most the body may hold
    std::int64_t received = 0;
    bool too_large = false;
};

// libcurl's write callback for a BodySink. A short count makes libcurl end the transfer
// with its write error.
std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* sink);

// Closes the sink's file and says how the transfer of `name` ended with libcurl's result
// `curl_result` (a CURLcode): empty when the whole body is on disk, else why not.
std::string CloseSink(BodySink& sink, const std::string& name, int curl_result);
