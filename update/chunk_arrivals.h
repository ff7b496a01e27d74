// The chunks a delta update is fetching, as seen by the thread that writes the new files
// meanwhile: it waits for a chunk only when the file it writes comes to it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "update/sha256.h"

class ChunkArrivals {
public:
    // Before the fetch starts: a chunk to wait for.
    void Expect(const Sha256Digest& id);
    // The chunk's download ended: on disk, or not coming.
    void Tell(const Sha256Digest& id, bool arrived);
    // The fetch is over: every chunk not told is not coming.
    void EndWaits();
    // Waits until the chunk's download has ended; true when it arrived. A chunk that was
    // never expected is at hand already.
    bool WaitFor(const Sha256Digest& id);

private:
    enum class State { kComing, kArrived, kNotComing };
    std::mutex mutex_;
    std::condition_variable told_;
    std::map<Sha256Digest, State> chunks_;
};
