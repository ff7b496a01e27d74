/*
 * Keeps one state per chunk under a mutex; Tell and EndWaits change states and wake every waiter,
 * which then checks its own chunk again.
 */
#include "update/chunk_arrivals.h"

void ChunkArrivals::Expect(const Sha256Digest& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.emplace(id, State::kComing);
}

void ChunkArrivals::Tell(const Sha256Digest& id, bool arrived) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_[id] = arrived ? State::kArrived : State::kNotComing;
    }
    told_.notify_all();
}

void ChunkArrivals::EndWaits() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, state] : chunks_) {
            if (state == State::kComing) state = State::kNotComing;
        }
    }
    told_.notify_all();
}

bool ChunkArrivals::WaitFor(const Sha256Digest& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto chunk = chunks_.find(id);
    if (chunk == chunks_.end()) return true;
    // The iterator stays valid while the lock is released: map insertions leave it alone and
    // nothing here erases entries.
    told_.wait(lock, [&] { return chunk->second != State::kComing; });
    return chunk->second == State::kArrived;
}
