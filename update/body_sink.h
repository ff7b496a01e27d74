// Where a download's body goes: its file, the most it may hold, and the speed limit it
// shares with the other downloads of the run. The sequential download and the parallel
// ones store bodies the same way through these.
#pragma once

#include <curl/curl.h>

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
    using Clock = std::chrono::steady_clock;

    explicit SpeedLimit(std::int64_t bytes_per_second) : rate_(bytes_per_second) {}
    // 0 means no limit.
    bool Holds() const { return rate_ > 0; }
    // Counts `bytes` more and says when they are due at the rate.
    Clock::time_point Take(std::size_t bytes);

private:
    std::int64_t rate_;
    std::int64_t taken_ = 0;
    Clock::time_point start_ = Clock::now();
};

// What the headers of the answer said that a continued download needs (the last answer's,
// after redirects).
struct ResponseHead {
    long status = 0;
    std::int64_t range_start = -1;  // where a Content-Range starts; -1: none
    std::string etag;
    std::string last_modified;
};

struct BodySink {
    std::FILE* file = nullptr;
    // A body held in memory instead, while `file` is null: appended to `memory` while it
    // fits in `memory_room` bytes; past that `spill` (with `start_data`) gives the sink
    // its file, with what was held, and the rest follows there. No spill: a write error.
    std::string* memory = nullptr;
    std::size_t memory_room = 0;
    bool (*spill)(void* start_data, BodySink& sink) = nullptr;
    std::string file_path{};         // where the file lies, when not at the download's name
    SpeedLimit* limit = nullptr;     // none: no limit
    TransferMeter* meter = nullptr;  // counts what arrives; none: not counted
    BodyLimit bound;                 // the most the body may hold
    // Whether the server may send the body compressed (gzip or deflate), which libcurl
    // undoes before the sink sees it, so `bound` holds for what it unpacks to. It pays
    // for the patch list, text that shrinks to about half. Never for a download that may
    // be continued: a range asked for must be one of the file itself.
    bool accept_compressed = false;
    // The transfer's progress callback and its data (AimTransfer hands them to libcurl).
    // While the limit holds a read back the sink calls it too: libcurl itself calls it
    // only between its rounds of reads, and a held-back round of a hundred reads would
    // leave the bars standing for minutes.
    curl_xferinfo_callback progress = nullptr;
    void* progress_data = nullptr;
    CURL* transfer = nullptr;  // set by AimTransfer
    // A download that continues an earlier one: the bytes it has (asked for from there
    // on), and what is called at the first byte of the body, with `start_data`, once
    // `head` is known. It may replace `file` and `resume_from` (starting over) and returns
    // false to end the transfer (`refused` is then set).
    std::int64_t resume_from = 0;
    bool (*start)(void* start_data, BodySink& sink) = nullptr;
    void* start_data = nullptr;
    ResponseHead head{};
    bool started = false;
    bool refused = false;
    std::int64_t received = 0;
    bool too_large = false;
    bool stopped = false;   // the progress callback asked to stop while a read was held
    long error_status = 0;  // set by CloseSink: the error status that failed the transfer
};

// libcurl's header callback for a BodySink: fills its `head`.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* sink);

// libcurl's write callback for a BodySink. A short count makes libcurl end the transfer
// with its write error.
std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* sink);

// Closes the sink's file and says how the transfer of `name` (the file's path, relative
// to the working directory, unless the sink's file_path says otherwise) ended with
// libcurl's result `curl_result` (a CURLcode): empty when the whole body is on disk (or
// held in memory), else why not. An answer with an error status (400 and above) fails as "NAME:
// HTTP 404" and leaves no file: nothing of it belongs there.
std::string CloseSink(BodySink& sink, const std::string& name, int curl_result);
