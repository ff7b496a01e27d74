// Checksum texts of files taken in order, with the reading done ahead on a second thread.
//
// Hashing (about one byte per cycle) and copying bytes out of the page cache (read calls,
// fresh pages) each cost about as much as the other, so doing them one after the other
// wastes half the time. Here a reader thread fills a small ring of reused buffers while
// the caller's thread hashes what is already there: file k+1 is being read while file k
// is hashed, and a large file is hashed as it streams in. Memory stays the same whatever
// the files' sizes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/reused_buffer.h"

class ChecksumPipeline {
public:
    // Starts reading the first of `paths` at once.
    explicit ChecksumPipeline(std::vector<std::string> paths);
    ~ChecksumPipeline();
    ChecksumPipeline(const ChecksumPipeline&) = delete;
    ChecksumPipeline& operator=(const ChecksumPipeline&) = delete;

    // The checksum text of the next file, in the order given: eight upper-case hex digits
    // of MurmurHash3_x86_32 (seed 0), or the empty text when the file could not be read
    // whole (missing, unreadable, or shorter than when it was opened). Failures are told
    // on the standard error stream. Empty text too once every file has been taken.
    std::string Next();

private:
    static constexpr std::size_t kBlocks = 16;
    static constexpr std::size_t kBlockSize = 128 * 1024;

    // One piece of one file: a file is a run of blocks, the last one marked.
    struct Block {
        std::size_t size = 0;
        bool last = false;    // the file's final block (an empty file has only this)
        bool failed = false;  // the file could not be read whole
    };

    void ReadFiles();
    void ReadFile(const std::string& path);
    // Producer side: waits for a free block; false when the pipeline is being stopped.
    bool WaitForFreeBlock();
    void Publish(const Block& block);

    std::vector<std::string> paths_;
    std::vector<ReusedBuffer> buffers_;  // kBlocks of them, a ring
    std::array<Block, kBlocks> blocks_;
    std::size_t produced_ = 0;  // blocks published, ever
    std::size_t consumed_ = 0;  // blocks handed back, ever
    std::size_t next_file_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};
