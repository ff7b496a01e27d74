/*
 * Spreads whole files over threads that each claim an index, hash that file and store the text in
 * the slot of that index, while the caller collects the slots in input order. Claims and results
 * go through one mutex, and a condition variable wakes the caller when a slot fills. The file list
 * and the size order are complete before the first thread starts, so the workers read them without
 * the lock. Next keeps its position outside the lock and so expects a single calling thread.
 */
#include "update/parallel_checksums.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "update/murmur_hash3.h"
#include "update/reused_buffer.h"

namespace {

// From this listed size on, a file is worth starting early (see the header).
constexpr std::uint64_t kLargeFile = 32 << 20;
// A piece stays in the core's own cache between its read and its hash.
constexpr std::size_t kPieceSize = 128 * 1024;

void ReportFailure(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
}

}  // namespace

unsigned ParallelChecksums::WorkersFor(unsigned cores) {
    return std::clamp(cores, 2U, 8U);
}

ParallelChecksums::ParallelChecksums(std::vector<FileToHash> files, unsigned workers)
    : files_(std::move(files)),
      taken_(files_.size(), false),
      results_(files_.size()),
      done_(files_.size(), false) {
    if (files_.size() == 1) {
        alone_ = std::make_unique<ChecksumPipeline>(std::vector<std::string>{files_[0].path});
        return;
    }
    for (std::size_t k = 0; k < files_.size(); ++k) {
        if (files_[k].expected_size >= kLargeFile) by_size_.push_back(k);
    }
    // Stable, so files of equal size keep the given order: sizes of 40, 10, 100 and 40 MiB make
    // by_size_ 2, 0, 3, with index 1 below the threshold.
    std::stable_sort(by_size_.begin(), by_size_.end(), [this](std::size_t a, std::size_t b) {
        return files_[a].expected_size > files_[b].expected_size;
    });
    if (workers == 0) workers = WorkersFor(platform::UsableProcessorCount());
    // Three files and eight workers start three threads; an empty list starts none, and Next then
    // returns before it could wait.
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, files_.size()));
    for (unsigned w = 0; w < workers; ++w)
        workers_.emplace_back(&ParallelChecksums::Work, this, w > 0);
}

ParallelChecksums::~ParallelChecksums() {
    stopping_.store(true);
    // The workers use the members until they end, so they are joined before any member is
    // destroyed.
    for (std::thread& worker : workers_)
        worker.join();
}

std::string ParallelChecksums::Next() {
    if (next_out_ >= files_.size()) return {};
    if (alone_) {
        ++next_out_;
        return alone_->Next();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    hashed_.wait(lock, [this] { return done_[next_out_]; });
    return std::move(results_[next_out_++]);
}

std::size_t ParallelChecksums::TakeFile(bool largest_first) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moves one cursor past indexes already claimed through the other list: a large file stands in
    // both, and taken_ keeps it from being hashed twice.
    const auto take_next = [this](const auto& index_at, std::size_t& next, std::size_t count) {
        while (next < count) {
            const std::size_t k = index_at(next++);
            if (taken_[k]) continue;
            taken_[k] = true;
            return k;
        }
        return files_.size();
    };
    if (largest_first) {
        const std::size_t k = take_next([this](std::size_t i) { return by_size_[i]; },
                                        next_by_size_, by_size_.size());
        if (k < files_.size()) return k;
    }
    return take_next([](std::size_t i) { return i; }, next_in_order_, files_.size());
}

void ParallelChecksums::Work(bool largest_first) {
    ReusedBuffer buffer(kPieceSize);
    for (;;) {
        const std::size_t k = TakeFile(largest_first);
        if (k >= files_.size()) return;
        // Once stopping, the rest is marked unread: nobody takes it any more.
        std::string text = stopping_.load() ? std::string() : Hash(files_[k].path, buffer.Bytes());
        {
            // Text and flag change under the lock Next waits with. vector<bool> packs its flags
            // together, so even workers at different indexes must not write done_ at once.
            std::lock_guard<std::mutex> lock(mutex_);
            results_[k] = std::move(text);
            done_[k] = true;
        }
        hashed_.notify_all();
    }
}

std::string ParallelChecksums::Hash(const std::string& path, std::vector<char>& buffer) const {
    platform::InputFile file(path);
    std::uint64_t remaining = 0;
    if (!file.IsOpen() || !file.Size(remaining)) {
        ReportFailure(path, file.ErrorText());
        return {};
    }
    // An empty file skips the loop and gives "00000000", distinct from the empty text of a
    // failure.
    MurmurHash3Stream hash(0);
    // Exactly the bytes the file had when it was opened: fewer means it shrank meanwhile.
    while (remaining > 0) {
        if (stopping_.load(std::memory_order_relaxed)) return {};
        const std::size_t wanted = remaining < kPieceSize ? remaining : kPieceSize;
        const std::int64_t got = file.Read(buffer.data(), wanted);
        if (got < 0) ReportFailure(path, file.ErrorText());
        if (got <= 0) return {};
        hash.Update(buffer.data(), static_cast<std::size_t>(got));
        remaining -= static_cast<std::uint64_t>(got);
    }
    return ChecksumText(hash.Finish());
}
