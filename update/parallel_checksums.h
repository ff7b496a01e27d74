// Checksum texts of many files, hashed several at a time on worker threads and handed
// out in the order given.
//
// One MurmurHash3 stream runs at about one byte per cycle, while copying out of the page
// cache runs at about three: a single thread, even with its reads done ahead (as
// ChecksumPipeline does), leaves the other cores idle. Here each worker hashes whole
// files of its own. One worker takes the files in the order given, so the first results
// come at once; the others start with the largest files, so that a large file late in
// the order does not end the run alone on one core, then join the first in order.
//
// A worker reads and hashes its file itself, a piece at a time: the piece is still in the
// core's own cache when it is hashed. Handing pieces over from a reader thread, through
// a ring too large for that cache, measured slower on a 1 GiB file (0.93 s against 0.76 s).
//
// A single file has no other file to share the cores with: it goes through a
// ChecksumPipeline instead, read ahead on one thread and hashed on the caller's, which
// measured 10 % faster than one worker for a 1 GiB file.
//
// Memory stays the same whatever the files' sizes: a buffer per worker and one short text
// per file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/checksum_pipeline.h"

struct FileToHash {
    std::string path;
    std::uint64_t expected_size = 0;  // only to choose the order in which files are started
};

class ParallelChecksums {
public:
    // The workers a machine of this many cores gets: all of them, at least two (reading
    // then overlaps hashing even on one core) and at most eight.
    static unsigned WorkersFor(unsigned cores);

    // Starts hashing at once, on `workers` threads (0: WorkersFor the cores the process
    // may use).
    explicit ParallelChecksums(std::vector<FileToHash> files, unsigned workers = 0);
    // Stops the workers between two pieces of what they read.
    ~ParallelChecksums();
    ParallelChecksums(const ParallelChecksums&) = delete;
    ParallelChecksums& operator=(const ParallelChecksums&) = delete;

    // The checksum text of the next file in the order given, once it is hashed: as
    // ChecksumPipeline::Next gives it (empty when the file could not be read whole, the
    // failure told on the standard error stream). Empty text once every file is taken.
    std::string Next();

private:
    // The index of the next file for a worker to hash, or files_.size() when none is left.
    std::size_t TakeFile(bool largest_first);
    void Work(bool largest_first);
    std::string Hash(const std::string& path, std::vector<char>& buffer) const;

    std::vector<FileToHash> files_;
    std::vector<std::size_t> by_size_;  // the large files' indexes, largest first
    std::vector<bool> taken_;
    std::size_t next_in_order_ = 0;
    std::size_t next_by_size_ = 0;
    std::vector<std::string> results_;
    std::vector<bool> done_;
    std::size_t next_out_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable hashed_;
    std::vector<std::thread> workers_;
    std::unique_ptr<ChecksumPipeline> alone_;  // the single file's, instead of the workers
};
