/*
 * Hashes files in order on the caller's thread while a reader thread fills a ring of blocks ahead
 * of it. The reader waits for a free block, fills its buffer and publishes the size and flags;
 * Next() hashes the oldest published block and hands it back by raising consumed_. Both counters
 * only grow, and their difference is the number of blocks in use. The mutex guards the counters
 * and the stop flag, while the buffers' bytes are touched outside it, by one side at a time.
 */
#include "update/checksum_pipeline.h"

#include <cstdio>

#include "platform/platform.h"
#include "update/murmur_hash3.h"

namespace {

void ReportFailure(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
}

}  // namespace

ChecksumPipeline::ChecksumPipeline(std::vector<std::string> paths) : paths_(std::move(paths)) {
    // Fresh pages cost more than warm ones: the buffers go on to the next pipeline.
    buffers_.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i)
        buffers_.emplace_back(kBlockSize);
    // Started last: the reader uses paths_ and buffers_ as soon as it runs.
    reader_ = std::thread(&ChecksumPipeline::ReadFiles, this);
}

ChecksumPipeline::~ChecksumPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void ChecksumPipeline::ReadFiles() {
    for (const std::string& path : paths_) {
        // Waits before the file is opened, because a file that cannot be opened publishes its
        // failed block without waiting itself.
        if (!WaitForFreeBlock()) return;
        ReadFile(path);
    }
}

void ChecksumPipeline::ReadFile(const std::string& path) {
    platform::InputFile file(path);
    std::uint64_t remaining = 0;
    if (!file.IsOpen() || !file.Size(remaining)) {
        ReportFailure(path, file.ErrorText());
        Publish({0, true, true});
        return;
    }
    // Exactly the bytes the file had when it was opened: fewer means it shrank meanwhile.
    do {
        if (!WaitForFreeBlock()) return;
        // Read without the lock, since this thread alone changes produced_. With produced_ at 16
        // the slot is 0 again, which the wait above has found handed back.
        std::vector<char>& buffer = buffers_[produced_ % kBlocks].Bytes();
        const std::size_t wanted = remaining < kBlockSize ? remaining : kBlockSize;
        // An empty file reads nothing but still passes here once, so that it publishes its one
        // last block.
        const std::int64_t got = wanted == 0 ? 0 : file.Read(buffer.data(), wanted);
        if (got < 0) ReportFailure(path, file.ErrorText());
        if (got <= 0 && wanted > 0) {
            Publish({0, true, true});
            return;
        }
        remaining -= static_cast<std::uint64_t>(got);
        // A short read only makes a smaller block. A file of 300 KiB read in full pieces gives
        // 128, 128 and 44 KiB, the third marked last.
        Publish({static_cast<std::size_t>(got), remaining == 0, false});
    } while (remaining > 0);
}

bool ChecksumPipeline::WaitForFreeBlock() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || produced_ - consumed_ < kBlocks; });
    return !stopping_;
}

void ChecksumPipeline::Publish(const Block& block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_[produced_ % kBlocks] = block;
        ++produced_;
    }
    changed_.notify_all();
}

std::string ChecksumPipeline::Next() {
    if (next_file_ >= paths_.size()) return {};
    ++next_file_;
    MurmurHash3Stream hash(0);
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return produced_ > consumed_; });
            block = blocks_[consumed_ % kBlocks];
        }
        // The reader does not touch a published block until it is handed back below.
        hash.Update(buffers_[consumed_ % kBlocks].Bytes().data(), block.size);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++consumed_;
        }
        changed_.notify_all();
        // The reader ends a file with one last block, failed or not, so the next call begins at
        // the next file's first block.
        if (block.last) return block.failed ? std::string() : ChecksumText(hash.Finish());
    }
}
